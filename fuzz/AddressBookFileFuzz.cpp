// "config\addrbook.ini" at the file level: arbitrary bytes on disk are read
// as the connect screen reads its book, a client key is made when none was
// read, and the book is written back through its temporary file and read
// again. Reading must never fail on a file that exists, the book written must
// come back unchanged, and no temporary file may stay in the folder.

#include "fuzz/FuzzSupport.h"
#include "screens/ConnectScreenFlow.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("qv-addrbook-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

void Run(const uint8_t* data, size_t size) {
    const std::string path = (Folder() / "addrbook.ini").string();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CAddressBook book;
    Check(LoadAddressBookFile(path, book));
    EnsureClientKey(book);
    Check(book.GetClientKey() != 0);
    Check(SaveAddressBookFile(path, book));
    CAddressBook again;
    Check(LoadAddressBookFile(path, again));
    Check(again.GetClientKey() == book.GetClientKey());
    Check(again.GetEntries().size() == book.GetEntries().size());
    for (size_t i = 0; i < book.GetEntries().size(); ++i) {
        Check(again.GetEntries()[i].address == book.GetEntries()[i].address);
        Check(again.GetEntries()[i].cachedInfo == book.GetEntries()[i].cachedInfo);
    }
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder()))
        ++files;
    Check(files == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    try {
        Run(data, size);
    } catch (const SFatal&) {
    }
    return 0;
}
