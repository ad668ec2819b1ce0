#pragma once

// CScript: a script runtime of the server world. It owns everything compiled
// mission scripts consist of (declared scripts, global variables, command
// lists) and everything they started (instances whose conditions are tested
// every tick, contexts that run then lists and world scripts across ticks,
// effects placed in the world, named areas), and it advances them once per
// Segment, the script tick. It compiles texts into itself (ScriptCompiler.cpp)
// and writes and reads its whole state (ScriptState.cpp).
//
// The server world owns two: the zone's mission scripts and the one-off world
// scripts of the console and the game flow. The world reaches a runtime only
// through these operations; the runtime reaches the world only through its
// host. Compile errors and damaged saved states are answered, never fatal.
// Main thread only.

#include "script/ScriptCall.h"
#include "script/ScriptValues.h"

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CScriptHost;
class CScriptStateReader;
class CStream;

struct SScriptError {
    std::string message;
    int32_t code = 0;
    int32_t line = 0;
};

// A declared script: one row of the script table.
class CScriptDeclaration {
public:
    // 0 in a declaration; a started instance's is set by KillScript.
    std::shared_ptr<int32_t> killFlag = std::make_shared<int32_t>(0);
    // As stored: qualified when declared after the first text.
    std::string name;
    // One letter (f, s, o, g) per parameter, in declaration order.
    std::string signature;
    std::vector<CScriptIfSection> sections;
    CScriptVariables parameters;

    // Kill flag, name, signature, section list ids, the four parameter tables.
    void Write(CStream& stream) const;
};

// A started copy of a declaration with its own kill flag and parameter values.
class CScriptInstance : public CScriptDeclaration {
public:
    CScriptInstance() = default;
    // A copy of the declaration with a fresh kill flag of 0.
    explicit CScriptInstance(const CScriptDeclaration& declaration);
    // Checks the argument counts of a script call and copies the arguments in.
    void BindArguments(const SSCCmd& call);
};

class CScript {
public:
    static constexpr int32_t kLightSlots = 256;
    static constexpr int32_t kFirstAutomaticId = -2;
    // Deepest nesting of nested calls and of loop bodies that a text or a
    // saved state may have: the compiler, the reader and the interpreter
    // descend recursively, and this keeps them within the stack.
    static constexpr int32_t kMaxNesting = 64;
    // The data version from which saved states carry the areas.
    static constexpr int32_t kAreasVersion = 87;

    explicit CScript(CScriptHost* scriptHost = nullptr);
    ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    CScriptHost* GetHost() const { return host; }

    // ---- Lifecycle and the script tick ----
    // Everything compiled and started goes; effects leave the update map.
    void Reset();
    // The compiled scripts stay; everything started goes and the world
    // scripts start again from their first call with cleared globals.
    void Restart();
    void Segment();
    // Lets go of every held object that carries the removed mark.
    void PurgeRemoved();

    // ---- Compiling (ScriptCompiler.cpp) ----
    // Compiles one text into this runtime: 1 on success, 0 with the error set.
    // The preprocessed text goes to `preprocessed` when given.
    // `sourceName` names the text in the messages its calls give at run time.
    int Load(const std::string& text, std::string* preprocessed = nullptr, const std::string& sourceName = "script");
    // The largest text file LoadFile reads; mission texts are a few hundred
    // kilobytes.
    static constexpr uint64_t kMaxFileSize = uint64_t{16} << 20;
    // Reads a text file (a path as the data speaks it) and compiles it; a
    // file that is missing, not a regular file or beyond kMaxFileSize is
    // refused with error 17.
    int LoadFile(const std::string& fileName);
    const SScriptError& GetError() const { return error; }
    // The name a call's text was compiled under ("script" when unknown).
    const std::string& GetSourceName(int32_t source) const;
    // The name as stored by this runtime's next compile.
    std::string QualifyName(const std::string& name) const;
    // The row of a stored name (or of its unqualified rest), or -1.
    int32_t FindScript(const std::string& name) const;

    // ---- Effect commands (ScriptFx.cpp) ----
    // Each places its effect through the host, holds it in a record and
    // enters it into the update map; releasing one takes it out of the map
    // first. Without a host the records are kept but no effect is made.
    // A negative id of a particle source, a bolt or an effect source takes the
    // next automatic id of its kind; a light keeps a negative id as it is.

    // Colour components 0..255. Reuses the first slot that is free or has a
    // light of the id; with all 256 slots holding other lights nothing happens.
    void CreatePointLight(int32_t id, const CVector3& position, float radius, const CVector3& colour);
    // The light of the id glides to the target over the ticks, and goes at
    // the end when `deleteAtEnd` is non-zero.
    void MovePointLight(int32_t id, const CVector3& target, int32_t ticks, int32_t deleteAtEnd);
    void DeletePointLight(int32_t id);
    // A name not in the FX table creates nothing.
    void CreateParticleSource(int32_t id, const CVector3& position, float scale, const std::string& name);
    void MoveParticleSource(int32_t id, const CVector3& target, int32_t ticks, int32_t deleteAtEnd);
    void DeleteParticleSource(int32_t id);
    void AttachParticleSource(int32_t id, int32_t objectKey);
    void SetParticleSourceSize(int32_t id, float scale);
    // Always a new record, even for an id that bolts already have.
    void CreateLightning(int32_t id, const CVector3& start, const CVector3& end, float strength);
    // Every bolt of the id goes.
    void DeleteLightning(int32_t id);
    // A sound that plays once and ends by itself; no record keeps it.
    void CreateFX(const CVector3& position, float minRadius, float maxRadius, const std::string& wave);
    // A held sound at once; or, given the delays and spread, a randomized
    // source whose first sound plays at the next tick.
    struct SRandomFX {
        int32_t minDelay = 0;
        int32_t maxDelay = 0;
        float spread = 0.0f;
    };
    void CreateFXSource(int32_t id, const CVector3& centre, float minRadius, float maxRadius, const std::string& wave,
                        const SRandomFX* random = nullptr);
    void DeleteFXSource(int32_t id);
    // A sound effect's name field holds this many characters and its end mark.
    static constexpr size_t kMaxWaveLength = 255;

    // ---- Saved state (ScriptState.cpp) ----
    void Write(CStream& stream) const;
    // Reads a whole state into this runtime, which must have just been reset.
    // A state that does not fit leaves the runtime reset and answers false;
    // GetReadError then says what was wrong and where.
    bool Read(CStream& stream);
    const std::string& GetReadError() const { return readError; }

    // ---- Services of calls, contexts and the compiler ----
    void StartThenList(CScriptCommandList* then, CScriptInstance& instance);
    void StartWorldScript(CScriptCommandList* list);
    CScriptCommandList* NewCommandList();
    CScriptCommandList* NewWorldCommandList();
    // A negative id names a world list, any other a script list; null when none has it.
    CScriptCommandList* FindCommandList(int32_t id) const;
    CScriptArea& FindOrAddArea(int32_t id);
    void DeleteArea(int32_t id);
    CObjectPtr* NewTempObject();
    CObjectGroup* NewTempGroup();
    // Outside loops: every temporary emptied.
    void ClearTemporaries();

    // Executes a prepared call in its context; `proceed` cleared makes it wait.
    void Execute(SSCCmd& call, CScriptContext& context, bool& proceed);
    // The function of a prepared call.
    float CalcFloat(SSCCmd& call, CScriptVariables* locals);
    CBaseObject* CalcObject(SSCCmd& call, CScriptVariables* locals);
    void CalcGroup(SSCCmd& call, CScriptVariables* locals, CObjectGroup& result);
    // Looks a saved key up in the world (objects) or its effect manager.
    CBaseObject* ResolveObject(int32_t key) const;
    CBaseObject* ResolveEffect(int32_t key) const;

    // ---- State the commands work on ----
    std::vector<SScriptLightSlot> lights;
    std::list<SScriptParticleSource> particleSources;
    std::list<SScriptFXSource> fxSources;
    std::list<SScriptLightning> lightning;
    // Next automatic id of lightning bolts and particle sources, and of effect sources.
    int32_t nextAutomaticId = kFirstAutomaticId;
    int32_t nextFXAutomaticId = kFirstAutomaticId;
    std::deque<CScriptDeclaration> scripts;
    CScriptVariables globals;
    std::list<CScriptInstance> instances;
    std::list<CScriptContext> contexts;
    std::vector<CScriptArea> areas;
    int32_t loaded = 0;
    int32_t loadCounter = 0;
    int32_t loopNesting = 0;

    const std::vector<std::unique_ptr<CScriptCommandList>>& GetScriptLists() const { return scriptLists; }
    const std::vector<std::unique_ptr<CScriptCommandList>>& GetWorldLists() const { return worldLists; }

private:
    struct SLexeme {
        std::string text;
        int32_t code = 0;
        int32_t line = 0;
    };

    // Lets go of every effect record; the world hears of it only when `world` is set.
    void DropEffects(bool world);
    // Holds a new effect in the holder and enters it into the update map.
    void PlaceEffect(CObjectPtr& holder, CBaseObject* effect);
    void StepEffectSources();
    void StepLights();
    void StepParticleSources();
    void RunScriptCall(const SSCCmd& call);
    void AssignGlobal(const SSCCmd& call);
    void RunLoop(SSCCmd& call, CScriptContext& context);
    float RunLoopFunction(SSCCmd& call, CScriptVariables* locals);

    // Compiler steps: each answers 1, or 0 after recording the error.
    int Tokenize(const std::string& text);
    const SLexeme* NextLexeme();
    // The next lexeme must have the code: error 2 naming it otherwise.
    int ExpectLexeme(int32_t code);
    // The same with error 4 and its own message.
    int RequireLexeme(int32_t code, const char* message);
    int LoadSections(CScriptDeclaration& declaration);
    int LoadConditions(CScriptCommandList& list, CScriptVariables* locals);
    int LoadStatements(CScriptCommandList& list, CScriptVariables* locals);
    int LoadFunction(SSCCmd& call, int32_t code, const std::string& signature, CScriptVariables* locals,
                     bool assignment, bool scriptCall);
    int LoadArgument(SSCCmd& call, char letter, const SLexeme& lexeme, CScriptVariables* locals, int32_t (&next)[4]);
    int LoadAssignOperator(CScriptCommandList& list, const std::string& name, int32_t kind, int32_t index,
                           CScriptVariables* locals);
    int LoadDeclarations(CScriptVariables& variables, std::string* signature, bool qualify);
    int UnexpectedEnd();
    // The line of the next lexeme, or of the last one at the end.
    int32_t CurrentLine() const;
    int ReportError(int32_t line, int32_t code, const char* format, ...) __attribute__((format(printf, 4, 5)));

    // Saved state steps (ScriptState.cpp).
    void ReadBlock(CScriptStateReader& reader);
    void ReadDeclaration(CScriptStateReader& reader, CScriptDeclaration& declaration);
    void ResolveBodies(std::vector<std::unique_ptr<CScriptCommandList>>& registry, CScriptStateReader& reader);
    void Validate(CScriptStateReader& reader) const;

    CScriptHost* host = nullptr;
    std::vector<std::unique_ptr<CScriptCommandList>> scriptLists;
    std::vector<std::unique_ptr<CScriptCommandList>> worldLists;
    // Temporaries keep their storage; only `used` of them hold results.
    std::deque<CObjectPtr> tempObjects;
    std::deque<CObjectGroup> tempGroups;
    size_t tempObjectsUsed = 0;
    size_t tempGroupsUsed = 0;
    SScriptError error;
    std::string readError;
    // Compile state of one text.
    std::vector<SLexeme> lexemes;
    size_t cursor = 0;
    // Names of the texts compiled so far, each once; a call keeps the index
    // of its own, the text being compiled is `currentSource`.
    std::vector<std::string> sourceNames;
    int32_t currentSource = -1;
    int32_t depth = 0;
};
