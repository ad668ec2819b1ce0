// The compiler of mission script texts: "#define" preprocessing, the lexer,
// and a recursive-descent parser that builds declared scripts, command lists
// and globals straight into the runtime. It stops at the first error and
// records one message with its code and line; nothing here is fatal except
// the two inconsistencies no text can reach.
//
// A failed text keeps what it already added (scripts, globals, lists), as
// later texts may rely on it, except its world script list: a world script
// whose text failed is never started, not even by a restart.

#include "script/Script.h"

#include "core/FatalError.h"
#include "platform/FileSystem.h"
#include "script/ScriptVocabulary.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace {

// Only this many characters of a chunk make its lexeme.
constexpr size_t kMaxLexeme = 255;
constexpr size_t kMaxMessage = 1023;
// Raised when a text nests calls or loop bodies deeper than kMaxNesting.
constexpr int32_t kErrorNesting = 18;
// Raised when defines make a text longer than its own length and kMaxGrowth.
constexpr int32_t kErrorGrowth = 19;
constexpr size_t kMaxGrowth = 4u << 20;

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDefineWhite(char c) {
    return c != '\n' && IsWhite(c);
}

bool IsDelimiter(char c) {
    return c == '(' || c == ')' || c == ',' || c == ':' || c == '=';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

struct SDefine {
    std::string name;
    std::string value;
};

// Replaces every occurrence of the name. The search goes on after each
// inserted value, so a value that holds its own name cannot loop.
void Substitute(std::string& line, const SDefine& define) {
    // The search knows no word borders or quotes: with the name A and the value 1, BAR becomes
    // B1R, and text inside strings changes as well.
    size_t at = line.find(define.name);
    if (at == std::string::npos)
        return;
    std::string out;
    size_t from = 0;
    for (; at != std::string::npos; at = line.find(define.name, from)) {
        out.append(line, from, at - from);
        out += define.value;
        from = at + define.name.size();
    }
    out.append(line, from, std::string::npos);
    line.swap(out);
}

// One "#define" line: the name after "#define" and white space, then after
// more white space the value, the rest of the line as it stands.
void AddDefine(std::vector<SDefine>& defines, std::string_view line) {
    // 7 is the length of "#define". White space after it is optional, so "#defineFOO 1" also
    // defines FOO.
    size_t at = 7;
    while (at < line.size() && IsDefineWhite(line[at]))
        ++at;
    const size_t nameStart = at;
    while (at < line.size() && !IsDefineWhite(line[at]))
        ++at;
    SDefine define{std::string(line.substr(nameStart, at - nameStart)), {}};
    while (at < line.size() && IsDefineWhite(line[at]))
        ++at;
    // Trailing blanks and a // comment belong to the value and are inserted with it; such a
    // comment then swallows the rest of a line that uses the name.
    define.value = std::string(line.substr(at));
    // An empty name would match everywhere and forever: such a line defines nothing.
    if (define.name.empty())
        return;
    // Longer names first; a new name goes after those at least as long.
    auto place = defines.begin();
    // With names AB and A, AB is replaced before A can break it up. A second #define of a name
    // lands behind the first, which by then has replaced every occurrence, so as a rule the first
    // value wins.
    while (place != defines.end() && place->name.size() >= define.name.size())
        ++place;
    defines.insert(place, std::move(define));
}

// The text with its "#define" lines emptied and every later line substituted.
// Defines whose values hold other names can double a line per define; a text
// that grows by more than kMaxGrowth is refused (the line goes to `longLine`).
bool Preprocess(const std::string& text, std::string& out, int32_t& longLine) {
    std::vector<SDefine> defines;
    out.clear();
    out.reserve(text.size() + 1);
    const size_t limit = text.size() + kMaxGrowth;
    size_t start = 0;
    int32_t line = 1;
    for (; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string content = text.substr(start, end - start);
        start = end + 1;
        // Only a line that starts with the mark in its very first column counts; an indented one
        // goes on as ordinary text.
        if (content.compare(0, 7, "#define") == 0) {
            // The line stays, empty, so that line numbers do not move.
            AddDefine(defines, content);
        } else {
            // Each define works on the result of the ones before it. If AB stands for A and A for
            // 1, AB ends up as 1; if A stands for AB and AB for 1, A ends up as AB, since AB had
            // its turn already.
            for (const SDefine& define : defines) {
                Substitute(content, define);
                if (out.size() + content.size() > limit) {
                    longLine = line;
                    return false;
                }
            }
            out += content;
        }
        out += '\n';
    }
    return true;
}

// The lexeme at the start of a chunk: its code and how many characters it takes.
std::pair<int32_t, size_t> LookupLexeme(std::string_view text) {
    // The chunk must not be empty; Tokenize makes sure of it, as its chunks start at a character
    // that is not white and take at least that one.
    const char first = text[0];
    // A minus sign counts only at the start and a dot only once, and there are no exponents.
    // "1.2.3" gives 1.2 and leaves .3 for the next lexeme, "1-2" gives 1 and then -2.
    if (IsDigit(first) || first == '.' || first == '-') {
        bool dot = first == '.';
        size_t length = 1;
        while (length < text.size()) {
            const char c = text[length];
            if (c == '.') {
                if (dot)
                    break;
                dot = true;
            } else if (!IsDigit(c)) {
                break;
            }
            ++length;
        }
        return {ScriptCodeNumber, length};
    }
    if (first == '"') {
        // The lexeme keeps both quotes; LoadArgument cuts them off. Without a closing quote in the
        // chunk, because of a tab, a line end or the length limit, the piece gets code 0 and
        // cannot serve as a string.
        const size_t close = text.find('"', 1);
        if (close != std::string_view::npos)
            return {ScriptCodeString, close + 1};
        return {0, text.size()};
    }
    if (const SScriptWord* word = MatchScriptWord(text))
        return {word->code, std::string_view(word->name).size()};
    // Code 0 stands for names and unknown text alike; the parser tells them apart later by looking
    // up the text.
    return {0, text.size()};
}

// The float of a number lexeme; what does not convert ("-", ".") is 0.
float NumberValue(const std::string& text) {
    double value = 0.0;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no leading '+' and reads "-.5" and "5." as the C library does.
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc())
        return 0.0f;
    return static_cast<float>(value);
}

char KindLetter(int32_t kind) {
    // Kinds run from 1 to 4 in the order float, string, object, group, and the caller must pass
    // one of them.
    return "fsog"[kind - 1];
}

const char* KindName(char letter) {
    switch (letter) {
    case 'f':
        return "float";
    case 's':
        return "string";
    case 'o':
        return "object";
    default:
        return "group";
    }
}

// 'O' marks a loop counter: an object like 'o', but LoadArgument binds it under stricter rules. 0
// means an unknown letter, which the callers treat as fatal.
int32_t KindOfLetter(char letter) {
    switch (letter) {
    case 'f':
        return ScriptKindFloat;
    case 's':
        return ScriptKindString;
    case 'o':
    case 'O':
        return ScriptKindObject;
    case 'g':
        return ScriptKindGroup;
    default:
        return 0;
    }
}

// The result letter a nested function must have for an argument letter.
char ResultLetter(char letter) {
    return static_cast<char>(letter - 'a' + 'A');
}

} // namespace

// ---- Entry points --------------------------------------------------------------------

std::string CScript::QualifyName(const std::string& name) const {
    // Gives the names of one text their own space: while loadCounter is 3, Door becomes "!3!Door".
    // Names stored while it is 0 stay plain. In Load only success raises the counter, so a text
    // that follows a failed one uses the same prefix and meets the names the failed one left
    // behind.
    if (loadCounter == 0)
        return name;
    return "!" + std::to_string(loadCounter) + "!" + name;
}

int32_t CScript::FindScript(const std::string& name) const {
    const auto find = [this](const std::string& wanted) {
        for (size_t i = 0; i < scripts.size(); ++i)
            if (scripts[i].name == wanted)
                return static_cast<int32_t>(i);
        return -1;
    };
    // The exact name goes first; then "!3!Door" is tried as "Door". Texts can therefore reach
    // scripts stored with plain names while the counter was 0, but not those with the prefix of
    // another text.
    const int32_t row = find(name);
    if (row >= 0 || name.empty() || name[0] != '!')
        return row;
    const size_t second = name.find('!', 1);
    return second == std::string::npos ? -1 : find(name.substr(second + 1));
}

int CScript::LoadFile(const std::string& fileName) {
    // Only a regular file of script size: a pipe in its place would block
    // the read and a device would never end it.
    const platform::SFileContent content = platform::ReadRegularFile(platform::ResolveDataPath(fileName), kMaxFileSize);
    if (content.status != platform::EFileStatus::Ok)
        return ReportError(0, 17, "Unable to read file \"%s\"", fileName.c_str());
    // Read as text: line ends become "\n".
    std::string text;
    const std::string_view raw(reinterpret_cast<const char*>(content.bytes.data()), content.bytes.size());
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
            text += raw[i];
    return Load(text, nullptr, fileName);
}

// The fallback serves calls from a saved state, whose source is -1. It is static because the
// function returns a reference.
const std::string& CScript::GetSourceName(int32_t source) const {
    static const std::string unknown = "script";
    return source >= 0 && source < static_cast<int32_t>(sourceNames.size()) ? sourceNames[static_cast<size_t>(source)]
                                                                            : unknown;
}

int CScript::Load(const std::string& text, std::string* preprocessed, const std::string& sourceName) {
    error = {"No errors found", 0, 0};
    // Texts come again and again under few names (the console's, a trap's, a quest's): each name is kept once.
    const auto known = std::find(sourceNames.begin(), sourceNames.end(), sourceName);
    // For a new name this distance is the old size, which is the index push_back gives it. Calls
    // keep this index as their source, so names must not be removed or reordered.
    currentSource = static_cast<int32_t>(known - sourceNames.begin());
    if (known == sourceNames.end())
        sourceNames.push_back(sourceName);
    std::string source;
    int32_t longLine = 0;
    // A text ends at its first zero byte, as every text the language stores does.
    const bool expanded = Preprocess(text.substr(0, text.find('\0')), source, longLine);
    // Handed out even when preprocessing failed; then it ends before the line that grew too long.
    if (preprocessed)
        *preprocessed = source;
    if (!expanded)
        return ReportError(longLine, kErrorGrowth, "Defines make line %d too long", static_cast<int>(longLine));
    if (!Tokenize(source)) {
        lexemes.clear();
        return 0;
    }
    cursor = 0;
    depth = 0;
    CScriptCommandList* worldList = nullptr;
    // Drops the lexemes and gives 0, so that an error path can end in one statement; the error
    // must be recorded before. The world list is removed only while it is the last entry of
    // worldLists.
    const auto fail = [&] {
        // A world script whose text failed never runs.
        if (worldList && !worldLists.empty() && worldLists.back().get() == worldList)
            worldLists.pop_back();
        lexemes.clear();
        return 0;
    };

    // Each round takes one top-level section up to and including its closing parenthesis. The
    // lexemes do not change while parsing, so pointers to them stay valid until the load ends.
    while (const SLexeme* item = NextLexeme()) {
        switch (item->code) {
        case ScriptCodeWorldScript: {
            if (worldList) {
                ReportError(item->line, 14, "Only one WorldScript() per file allowed");
                return fail();
            }
            if (!ExpectLexeme(ScriptCodeOpen))
                return fail();
            worldList = NewWorldCommandList();
            if (!LoadStatements(*worldList, nullptr))
                return fail();
            break;
        }
        case ScriptCodeScript: {
            const int32_t keywordLine = item->line;
            const SLexeme* name = NextLexeme();
            if (!name) {
                UnexpectedEnd();
                return fail();
            }
            const std::string written = name->text;
            if (!ExpectLexeme(ScriptCodeOpen))
                return fail();
            const std::string qualified = QualifyName(written);
            const int32_t row = FindScript(qualified);
            // A script declared before has only its sections between the parentheses, as its
            // parameters are known already. An unknown one has its parameters in a first pair of
            // parentheses and the sections in a second.
            if (row >= 0) {
                // This reference stays good during LoadSections because nothing in there adds to
                // scripts.
                CScriptDeclaration& declared = scripts[static_cast<size_t>(row)];
                if (!declared.sections.empty()) {
                    ReportError(keywordLine, 16, "Multiple declaration of script %s", declared.name.c_str());
                    return fail();
                }
                if (!LoadSections(declared))
                    return fail();
            } else {
                CScriptDeclaration declaration;
                declaration.name = qualified;
                if (!LoadDeclarations(declaration.parameters, &declaration.signature, false) ||
                    !ExpectLexeme(ScriptCodeOpen) || !LoadSections(declaration))
                    return fail();
                // Entered only when complete, so inside its own sections the script is not known
                // yet; one that is to call itself must be declared beforehand.
                scripts.push_back(std::move(declaration));
            }
            break;
        }
        case ScriptCodeDeclareScript: {
            const SLexeme* name = NextLexeme();
            if (!name) {
                UnexpectedEnd();
                return fail();
            }
            const std::string qualified = QualifyName(name->text);
            if (FindScript(qualified) >= 0) {
                ReportError(name->line, 15, "Duplicate script %s", name->text.c_str());
                return fail();
            }
            CScriptDeclaration declaration;
            declaration.name = qualified;
            if (!ExpectLexeme(ScriptCodeOpen) ||
                !LoadDeclarations(declaration.parameters, &declaration.signature, false))
                return fail();
            scripts.push_back(std::move(declaration));
            break;
        }
        case ScriptCodeGlobalVars: {
            if (!ExpectLexeme(ScriptCodeOpen))
                return fail();
            // Collected apart and appended as a whole, so a section with an error adds no global
            // at all.
            CScriptVariables declared;
            if (!LoadDeclarations(declared, nullptr, true))
                return fail();
            declared.Clear();
            globals.Append(declared);
            break;
        }
        default:
            ReportError(item->line, 3, "Unexpected '%s'", item->text.c_str());
            return fail();
        }
    }
    lexemes.clear();
    // Started only when the whole text has been accepted, since an error in a later section still
    // drops the list.
    if (worldList)
        StartWorldScript(worldList);
    // Wraps rather than overflows (a counter read from a save may stand anywhere).
    loadCounter = static_cast<int32_t>(static_cast<uint32_t>(loadCounter) + 1u);
    loaded = 1;
    return 1;
}

// ---- Lexer ---------------------------------------------------------------------------

int CScript::Tokenize(const std::string& text) {
    lexemes.clear();
    int32_t line = 1;
    size_t at = 0;
    const size_t size = text.size();
    for (;;) {
        while (at < size && IsWhite(text[at])) {
            if (text[at] == '\n')
                ++line;
            ++at;
        }
        if (at >= size)
            return 1;

        // A raw chunk: up to white space (a blank only outside quotes) or a
        // delimiter that is not its first character and stands outside quotes.
        const size_t start = at;
        // With "(a,b" the first chunk is "(a", as a delimiter may start a chunk. LookupLexeme
        // takes only the first lexeme from it and the rest is split anew, giving the parenthesis,
        // a, the comma and b.
        size_t end = start;
        bool quoted = false;
        while (end < size) {
            const char c = text[end];
            if (c == '"') {
                quoted = !quoted;
            } else if (IsWhite(c)) {
                // A blank inside quotes is kept; a tab or line end closes the chunk even there, so
                // a string cannot run over lines.
                if (c != ' ' || !quoted)
                    break;
            } else if (IsDelimiter(c) && end != start && !quoted) {
                break;
            }
            ++end;
        }
        const std::string_view chunk(text.data() + start, end - start);

        if (chunk.starts_with("/*")) {
            // The closing mark is searched after the raw chunk, outside quotes.
            at = end;
            bool inQuotes = false;
            for (;;) {
                if (at >= size)
                    return ReportError(line, 1, "End of file before '%s'", "*/");
                const char c = text[at];
                if (c == '\n')
                    ++line;
                else if (c == '"')
                    inQuotes = !inQuotes;
                else if (!inQuotes && c == '*' && at + 1 < size && text[at + 1] == '/') {
                    at += 2;
                    break;
                }
                ++at;
            }
            continue;
        }
        if (chunk.starts_with("//")) {
            const size_t lineEnd = text.find('\n', end);
            at = lineEnd == std::string::npos ? size : lineEnd;
            continue;
        }
        // A longer chunk is not lost: of an unknown name of 300 characters the first 255 make one
        // lexeme and the other 45 the next.
        const std::string_view looked = chunk.substr(0, kMaxLexeme);
        const auto [code, taken] = LookupLexeme(looked);
        lexemes.push_back({std::string(looked.substr(0, taken)), code, line});
        at = start + taken;
    }
}

// ---- Parser --------------------------------------------------------------------------

const CScript::SLexeme* CScript::NextLexeme() {
    if (cursor >= lexemes.size())
        return nullptr;
    return &lexemes[cursor++];
}

int CScript::UnexpectedEnd() {
    return ReportError(lexemes.empty() ? 0 : lexemes.back().line, 1, "Unexpected end of file");
}

int32_t CScript::CurrentLine() const {
    if (cursor < lexemes.size())
        return lexemes[cursor].line;
    return lexemes.empty() ? 0 : lexemes.back().line;
}

// The lexeme is consumed even when it is the wrong one; as the load stops at its first error,
// nothing reads on from there. RequireLexeme differs only in the error code, 4, and a message of
// the caller.
int CScript::ExpectLexeme(int32_t code) {
    const SLexeme* lexeme = NextLexeme();
    if (!lexeme)
        return UnexpectedEnd();
    if (lexeme->code != code)
        return ReportError(lexeme->line, 2, "Wrong lexeme %s", lexeme->text.c_str());
    return 1;
}

int CScript::RequireLexeme(int32_t code, const char* message) {
    const SLexeme* lexeme = NextLexeme();
    if (!lexeme)
        return UnexpectedEnd();
    if (lexeme->code != code)
        return ReportError(lexeme->line, 4, "%s", message);
    return 1;
}

// Reads "name : type" pairs separated by commas. The opening parenthesis has been consumed by the
// caller, the closing one is consumed here, and an empty list is fine. The letters of the kinds
// are collected in the signature: "a : float, b : object" gives "fo".
int CScript::LoadDeclarations(CScriptVariables& variables, std::string* signature, bool qualify) {
    const SLexeme* lexeme = NextLexeme();
    if (!lexeme)
        return UnexpectedEnd();
    if (lexeme->code == ScriptCodeClose)
        return 1;
    for (;;) {
        const SLexeme& name = *lexeme;
        if (!ExpectLexeme(ScriptCodeColon))
            return 0;
        const SLexeme* type = NextLexeme();
        if (!type)
            return UnexpectedEnd();
        int32_t kind = 0;
        if (type->text == "float")
            kind = ScriptKindFloat;
        else if (type->text == "string")
            kind = ScriptKindString;
        else if (type->text == "object")
            kind = ScriptKindObject;
        else if (type->text == "group")
            kind = ScriptKindGroup;
        else
            return ReportError(type->line, 12, "Unknown parameter type");
        // Globals of all texts share one set and need the prefix; parameters live in their own
        // script and keep the written name.
        const std::string stored = qualify ? QualifyName(name.text) : name.text;
        // Compared within the kind only, so a float and an object may share a name.
        if (variables.FindIndex(kind, stored) >= 0)
            return ReportError(name.line, 13, "Duplicate variable name %s", name.text.c_str());
        variables.AddVariable(kind, stored);
        if (signature)
            *signature += KindLetter(kind);

        lexeme = NextLexeme();
        if (!lexeme)
            return UnexpectedEnd();
        if (lexeme->code == ScriptCodeClose)
            return 1;
        if (lexeme->code != ScriptCodeComma)
            return ReportError(lexeme->line, 4, "Expected , or ) after variable");
        lexeme = NextLexeme();
        if (!lexeme)
            return UnexpectedEnd();
    }
}

int CScript::LoadSections(CScriptDeclaration& declaration) {
    int32_t count = 0;
    for (;;) {
        const SLexeme* lexeme = NextLexeme();
        if (!lexeme)
            return UnexpectedEnd();
        if (lexeme->code == ScriptCodeClose) {
            if (count > 0)
                return 1;
            return ReportError(lexeme->line, 11, "In script %s should be at least one condtion",
                               declaration.name.c_str());
        }
        if (lexeme->code != ScriptCodeIf)
            return ReportError(lexeme->line, 10, "expected if section");
        if (!RequireLexeme(ScriptCodeOpen, "If section, ( expected"))
            return 0;
        CScriptIfSection section;
        section.conditions = NewCommandList();
        if (!LoadConditions(*section.conditions, &declaration.parameters) ||
            !RequireLexeme(ScriptCodeThen, "then expected after if") ||
            !RequireLexeme(ScriptCodeOpen, "Expected ( after then"))
            return 0;
        section.then = NewCommandList();
        if (!LoadStatements(*section.then, &declaration.parameters))
            return 0;
        // Each section joins the declaration as soon as it is complete, and a later error leaves
        // the earlier ones there. Its two lists belong to the runtime, so this copy shares them.
        declaration.sections.push_back(section);
        ++count;
    }
}

int CScript::LoadConditions(CScriptCommandList& list, CScriptVariables* locals) {
    for (;;) {
        const SLexeme* lexeme = NextLexeme();
        if (!lexeme)
            return UnexpectedEnd();
        // No condition at all is accepted: Evaluate takes an empty list as fulfilled. Conditions
        // follow each other without a comma.
        if (lexeme->code == ScriptCodeClose)
            return 1;
        const SScriptWord* word = FindScriptWord(lexeme->code);
        if (!word || !word->Returns('F'))
            return ReportError(lexeme->line, 9, "Function returning float expected");
        SSCCmd call;
        if (!LoadFunction(call, word->code, word->Arguments(), locals, false, false))
            return 0;
        list.calls.push_back(std::move(call));
    }
}

int CScript::LoadStatements(CScriptCommandList& list, CScriptVariables* locals) {
    // depth counts loop bodies and nested calls together, so the two share one limit that keeps
    // the parser's recursion bounded.
    if (depth >= kMaxNesting)
        return ReportError(CurrentLine(), kErrorNesting, "Loops nested deeper than %d", kMaxNesting);
    for (;;) {
        const SLexeme* lexeme = NextLexeme();
        if (!lexeme)
            return UnexpectedEnd();
        if (lexeme->code == ScriptCodeClose)
            return 1;
        const std::string text = lexeme->text;
        const int32_t line = lexeme->line;
        SSCCmd call;
        // A lexeme is tried as a command first, then as a known script, then as a global to assign
        // to. A function word without a command form goes on to the later tries.
        if (const SScriptWord* word = FindScriptWord(lexeme->code); word && word->IsCommand()) {
            if (!LoadFunction(call, word->code, word->command, locals, false, false))
                return 0;
            if (word->code == ScriptCodeFor || word->code == ScriptCodeForIf) {
                if (!ExpectLexeme(ScriptCodeOpen))
                    return 0;
                call.body = NewCommandList();
                // A body sees the globals only.
                ++depth;
                const int bodyLoaded = LoadStatements(*call.body, nullptr);
                --depth;
                if (!bodyLoaded)
                    return 0;
            }
            list.calls.push_back(std::move(call));
            continue;
        }
        const std::string qualified = QualifyName(text);
        int32_t row = -1;
        // The search covers only scripts entered so far, so a script must be declared or defined
        // before the place that calls it.
        for (size_t i = 0; i < scripts.size() && row < 0; ++i)
            if (scripts[i].name == text || scripts[i].name == qualified)
                row = static_cast<int32_t>(i);
        if (row >= 0) {
            const CScriptDeclaration& script = scripts[static_cast<size_t>(row)];
            const std::string storedName = script.name;
            if (!LoadFunction(call, ScriptCodeScriptCall, script.signature, locals, false, true))
                return 0;
            // LoadFunction kept slot 0 of the floats and of the strings free for these two values.
            // The number is the row in scripts, the name the stored one with its prefix if it has
            // one.
            call.floats[0] = static_cast<float>(row);
            call.strings[0] = storedName;
            list.calls.push_back(std::move(call));
            continue;
        }
        int32_t index = -1;
        int32_t kind = 0;
        // The written name goes before the qualified one, so a plain global stored while
        // loadCounter was 0 hides one of the same name in this text.
        if (globals.FindVariable(text, index, kind) || globals.FindVariable(qualified, index, kind)) {
            if (!LoadAssignOperator(list, text, kind, index, locals))
                return 0;
            continue;
        }
        return ReportError(line, 3, "Unexpected token '%s'", text.c_str());
    }
}

int CScript::LoadAssignOperator(CScriptCommandList& list, const std::string& /*name*/, int32_t kind, int32_t index,
                                CScriptVariables* locals) {
    if (!ExpectLexeme(ScriptCodeAssignSign))
        return 0;
    if (kind < ScriptKindFloat || kind > ScriptKindGroup)
        ReportFatalError("Uknown variable type at CScript::LoadAssignOperator");
    SSCCmd call;
    // The right side is a single argument of the variable's kind, without parentheses around it.
    // With float variable 4, "x = 2.5" ends as floats {4, 0, 2.5}: the index, the kind counted
    // from 0, and the value in slot 2.
    if (!LoadFunction(call, ScriptCodeAssign, std::string(1, KindLetter(kind)), locals, true, false))
        return 0;
    call.floats[0] = static_cast<float>(index);
    call.floats[1] = static_cast<float>(kind - 1);
    list.calls.push_back(std::move(call));
    return 1;
}

int CScript::LoadFunction(SSCCmd& call, int32_t code, const std::string& signature, CScriptVariables* locals,
                          bool assignment, bool scriptCall) {
    if (depth >= kMaxNesting)
        return ReportError(CurrentLine(), kErrorNesting, "Calls nested deeper than %d", kMaxNesting);
    call.Clear();
    call.code = code;
    // The word itself is the lexeme just read.
    call.line = cursor > 0 && cursor <= lexemes.size() ? lexemes[cursor - 1].line : CurrentLine();
    call.source = currentSource;
    // Slots come after the reserved ones: the index and kind of an
    // assignment, the script number and name of a script call.
    int32_t next[4] = {(assignment ? 2 : 0) + (scriptCall ? 1 : 0), scriptCall ? 1 : 0, 0, 0};
    // For a script call with signature "fof" the counts are 3 floats, 1 string and 1 object. Float
    // slot 0 and string slot 0 are reserved; the arguments go to float 1, object 0 and float 2.
    size_t counts[4] = {static_cast<size_t>(next[0]), static_cast<size_t>(next[1]), 0, 0};
    for (const char letter : signature) {
        const int32_t kind = KindOfLetter(letter);
        if (kind == 0)
            ReportFatalError("wrong type char in CScript::LoadFunction");
        ++counts[kind - 1];
    }
    // All slots exist before the first argument is read, so LoadArgument can write by index. Slots
    // bound to variables or nested calls keep these empty values until Prepare fills them.
    call.floats.assign(counts[0], 0.0f);
    call.strings.assign(counts[1], std::string());
    call.objects.assign(counts[2], nullptr);
    call.groups.assign(counts[3], nullptr);

    ++depth;
    // Lowers depth on every way out, the error returns included.
    struct SDepthGuard {
        int32_t& value;
        ~SDepthGuard() { --value; }
    } guard{depth};

    if (assignment) {
        const SLexeme* lexeme = NextLexeme();
        if (!lexeme)
            return UnexpectedEnd();
        return LoadArgument(call, signature[0], *lexeme, locals, next);
    }
    const SLexeme* lexeme = NextLexeme();
    if (!lexeme)
        return UnexpectedEnd();
    if (lexeme->code != ScriptCodeOpen) {
        if (lexeme->code == ScriptCodeClose && signature.empty())
            return 1;
        return ReportError(lexeme->line, 4, "Expected '%s'", "(");
    }
    size_t letter = 0;
    lexeme = NextLexeme();
    if (!lexeme)
        return UnexpectedEnd();
    if (lexeme->code == ScriptCodeClose) {
        if (letter < signature.size())
            return ReportError(lexeme->line, 5, "Not enough parameters");
        return 1;
    }
    for (;;) {
        if (letter >= signature.size())
            return ReportError(lexeme->line, 6, "Too much parameters");
        if (!LoadArgument(call, signature[letter], *lexeme, locals, next))
            return 0;
        ++letter;
        lexeme = NextLexeme();
        if (!lexeme)
            return UnexpectedEnd();
        if (lexeme->code == ScriptCodeClose) {
            if (letter < signature.size())
                return ReportError(lexeme->line, 5, "Not enough parameters");
            return 1;
        }
        if (lexeme->code != ScriptCodeComma)
            return ReportError(lexeme->line, 4, "Expected '%s'", ",");
        lexeme = NextLexeme();
        if (!lexeme)
            return UnexpectedEnd();
    }
}

// Tries in turn a literal, a local, a global with the written name, a global with the qualified
// name and a function result; the first match wins. A parameter thus hides a global of its name,
// and a variable hides a function. Except for literals nothing is stored in the slot yet, only an
// entry that fills it before each execution.
int CScript::LoadArgument(SSCCmd& call, char letter, const SLexeme& lexeme, CScriptVariables* locals,
                          int32_t (&next)[4]) {
    const int32_t kind = KindOfLetter(letter);
    if (kind == 0)
        ReportFatalError("wrong type char in CScript::LoadFunction");
    const int32_t slot = next[kind - 1]++;

    // A loop counter is bound to the global itself, which the body can also reach, whereas its
    // calls are compiled without locals and could not name a parameter.
    if (letter == 'O') {
        int32_t index = globals.FindIndex(ScriptKindObject, lexeme.text);
        if (index < 0)
            index = globals.FindIndex(ScriptKindObject, QualifyName(lexeme.text));
        if (index < 0)
            return ReportError(lexeme.line, 8, "Only global variables are allowed to be loop counters");
        call.globalBindings.push_back({ScriptKindObject, slot, index});
        return 1;
    }
    if (letter == 'f' && lexeme.code == ScriptCodeNumber) {
        call.floats[static_cast<size_t>(slot)] = NumberValue(lexeme.text);
        return 1;
    }
    if (letter == 's' && lexeme.code == ScriptCodeString) {
        // LookupLexeme guarantees both quotes, so the size is at least 2 and a pair of quotes
        // alone gives an empty text. There are no escapes.
        call.strings[static_cast<size_t>(slot)] = lexeme.text.substr(1, lexeme.text.size() - 2);
        return 1;
    }
    if (locals) {
        const int32_t index = locals->FindIndex(kind, lexeme.text);
        if (index >= 0) {
            call.localBindings.push_back({kind, slot, index});
            return 1;
        }
    }
    int32_t index = globals.FindIndex(kind, lexeme.text);
    if (index < 0)
        index = globals.FindIndex(kind, QualifyName(lexeme.text));
    if (index >= 0) {
        call.globalBindings.push_back({kind, slot, index});
        return 1;
    }
    const SScriptWord* word = FindScriptWord(lexeme.code);
    if (!word || !word->Returns(ResultLetter(letter)))
        return ReportError(lexeme.line, 7, "Parameter of type %s expected", KindName(letter));
    auto nested = std::make_unique<SSCCmd>();
    // Recursion for the arguments of the function; depth in LoadFunction limits it. The entry
    // joins nested only when complete and in the order of the text, which is the order Prepare
    // computes in.
    if (!LoadFunction(*nested, word->code, word->Arguments(), locals, false, false))
        return 0;
    call.nested.push_back({kind, slot, std::move(nested)});
    return 1;
}

// Gives 0, so that callers can return it directly. A later error would overwrite an earlier one,
// so each must end the load. Messages beyond kMaxMessage characters are cut.
int CScript::ReportError(int32_t line, int32_t code, const char* format, ...) {
    char buffer[kMaxMessage + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    error = {buffer, code, line};
    return 0;
}
