// The driver of fuzz targets built without libFuzzer (the sanitizer build
// with GCC): it runs every input of the given corpus folders or files once,
// then mutates them at random until the time is up. It takes the options
// ./test passes to libFuzzer, so one smoke-run line serves both builds:
//   -max_total_time=<s>   seconds of mutation after the corpus (default 0)
//   -runs=<n>             stop after n mutated runs (default: no limit)
//   -seed=<n>             the mutation's seed (default: from the clock)
//   -max_len=<n>          longest mutated input (default: 4096, or the
//                         longest seed if that is longer)
//   -artifact_prefix=<p>  where a crashing input is written (crash-<run>)
// Other options starting with '-' are ignored. A run that the sanitizers
// stop leaves its input at the artifact path; the sanitizer's report names
// the fault. Coverage-guided fuzzing needs the clang build (QV_FUZZ=ON).

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// The input being run and where a crash puts it, for the sanitizer's death callback.
const Bytes* currentInput = nullptr;
std::string crashPath;

void WriteCurrentInput() {
    if (!currentInput || crashPath.empty())
        return;
    if (FILE* file = std::fopen(crashPath.c_str(), "wb")) {
        if (!currentInput->empty())
            std::fwrite(currentInput->data(), 1, currentInput->size(), file);
        std::fclose(file);
        std::fprintf(stderr, "crashing input written to %s\n", crashPath.c_str());
    }
}

struct SOptions {
    double maxTotalTime = 0.0;
    long long runs = -1;
    unsigned long long seed = 0;
    bool seedGiven = false;
    size_t maxLen = 4096;
    std::string artifactPrefix;
    std::vector<std::string> paths;
};

bool ReadNumber(std::string_view text, long long& out) {
    char* end = nullptr;
    const std::string copy(text);
    out = std::strtoll(copy.c_str(), &end, 10);
    return end && *end == '\0' && !copy.empty();
}

SOptions ParseOptions(int argc, char** argv) {
    SOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.empty())
            continue;
        if (arg[0] != '-') {
            options.paths.emplace_back(arg);
            continue;
        }
        const size_t eq = arg.find('=');
        const std::string_view name = arg.substr(1, eq == std::string_view::npos ? arg.size() : eq - 1);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : arg.substr(eq + 1);
        long long number = 0;
        if (name == "artifact_prefix")
            options.artifactPrefix = std::string(value);
        else if (name == "max_total_time" && ReadNumber(value, number))
            options.maxTotalTime = static_cast<double>(std::max(number, 0LL));
        else if (name == "runs" && ReadNumber(value, number))
            options.runs = number;
        else if (name == "seed" && ReadNumber(value, number)) {
            options.seed = static_cast<unsigned long long>(number);
            options.seedGiven = true;
        } else if (name == "max_len" && ReadNumber(value, number) && number > 0)
            options.maxLen = static_cast<size_t>(number);
    }
    return options;
}

// Files of a folder (not its subfolders) or the file itself; unreadable ones are skipped.
void CollectInputs(const std::string& path, std::vector<Bytes>& out) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::path> files;
    if (fs::is_directory(path, error)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
            if (entry.is_regular_file(error))
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(path, error)) {
        files.emplace_back(path);
    }
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (in)
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

void Run(const Bytes& input) {
    currentInput = &input;
    // A copy of exactly the input's size, so that reads past its end are caught.
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(input.size(), 1)]);
    if (!input.empty())
        std::memcpy(copy.get(), input.data(), input.size());
    LLVMFuzzerTestOneInput(copy.get(), input.size());
    currentInput = nullptr;
}

// The values that most often sit at the edge of a reader's checks.
constexpr uint32_t kInteresting[] = {0u, 1u, 0x7Fu, 0x80u, 0xFFu, 0x100u, 0x7FFFu, 0x8000u, 0xFFFFu,
                                     0x10000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};

void Mutate(Bytes& data, const std::vector<Bytes>& corpus, size_t maxLen, std::mt19937_64& random) {
    auto below = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(random() % n); };
    const int steps = 1 + static_cast<int>(below(4));
    for (int step = 0; step < steps; ++step) {
        switch (below(8)) {
        case 0: // flip a bit
            if (!data.empty())
                data[below(data.size())] ^= static_cast<uint8_t>(1u << below(8));
            break;
        case 1: // a random byte
            if (!data.empty())
                data[below(data.size())] = static_cast<uint8_t>(random());
            break;
        case 2: { // an edge value of 1, 2 or 4 bytes, little-endian
            const size_t width = size_t{1} << below(3);
            if (data.size() >= width) {
                const uint32_t value = kInteresting[below(std::size(kInteresting))];
                const size_t at = below(data.size() - width + 1);
                for (size_t i = 0; i < width; ++i)
                    data[at + i] = static_cast<uint8_t>(value >> (8 * i));
            }
            break;
        }
        case 3: { // insert random bytes
            const size_t count = 1 + below(16);
            const size_t at = below(data.size() + 1);
            Bytes inserted(count);
            for (uint8_t& byte : inserted)
                byte = static_cast<uint8_t>(random());
            data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
            break;
        }
        case 4: // erase a range
            if (!data.empty()) {
                const size_t at = below(data.size());
                const size_t count = 1 + below(std::min<size_t>(data.size() - at, 64));
                data.erase(data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(at + count));
            }
            break;
        case 5: // repeat a range
            if (!data.empty()) {
                const size_t at = below(data.size());
                const size_t count = 1 + below(std::min<size_t>(data.size() - at, 64));
                const Bytes range(data.begin() + static_cast<std::ptrdiff_t>(at),
                                  data.begin() + static_cast<std::ptrdiff_t>(at + count));
                const size_t to = below(data.size() + 1);
                data.insert(data.begin() + static_cast<std::ptrdiff_t>(to), range.begin(), range.end());
            }
            break;
        case 6: // cut the end off
            if (!data.empty())
                data.resize(below(data.size()));
            break;
        default: // splice in the tail of another input
            if (!corpus.empty()) {
                const Bytes& other = corpus[below(corpus.size())];
                const size_t from = below(other.size() + 1);
                data.resize(below(data.size() + 1));
                data.insert(data.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            }
            break;
        }
    }
    if (data.size() > maxLen)
        data.resize(maxLen);
}

} // namespace

int main(int argc, char** argv) {
    SOptions options = ParseOptions(argc, argv);
    if (!options.seedGiven)
        options.seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    __sanitizer_set_death_callback(WriteCurrentInput);

    std::vector<Bytes> corpus;
    for (const std::string& path : options.paths)
        CollectInputs(path, corpus);
    for (const Bytes& input : corpus)
        options.maxLen = std::max(options.maxLen, input.size());

    const auto start = std::chrono::steady_clock::now();
    crashPath = options.artifactPrefix + "crash-seed";
    Run(Bytes());
    for (const Bytes& input : corpus)
        Run(input);

    std::mt19937_64 random(options.seed);
    long long runs = 0;
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    while (elapsed() < options.maxTotalTime && (options.runs < 0 || runs < options.runs)) {
        Bytes input = corpus.empty() ? Bytes() : corpus[static_cast<size_t>(random() % corpus.size())];
        Mutate(input, corpus, options.maxLen, random);
        crashPath = options.artifactPrefix + "crash-" + std::to_string(runs);
        Run(input);
        ++runs;
    }
    std::fprintf(stderr, "%zu corpus inputs and %lld mutated ones run in %.1f s (seed %llu)\n", corpus.size(), runs,
                 elapsed(), options.seed);
    return 0;
}
