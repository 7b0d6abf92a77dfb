// A stand-in for the protection system's key library: it writes every call and what it was handed into
// the file named by QUORVANE_CODEGEN_RECORD and returns a key built from the values. Built in four
// variants that export both entry points, one of them, or neither.
#include "mailout/CodeGenApi.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
[[maybe_unused]] void record(const std::string& line)
{
    const char* path = std::getenv("QUORVANE_CODEGEN_RECORD");
    if (!path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

[[maybe_unused]] std::string text(const char* value)
{
    return value ? std::string("\"") + value + "\"" : std::string("null");
}
} // namespace

extern "C" {

#ifdef CODEGEN_HAS_CREATECODE3
__attribute__((visibility("default"))) const char* CreateCode3(int signatureLevel, const char* userName,
                                                               const char* certificateKey, int hardwareLock,
                                                               int expireKind, unsigned int expireValue,
                                                               unsigned int copies, const char* otherInfo)
{
    static std::string key;
    const std::string line = "CreateCode3 level=" + std::to_string(signatureLevel) + " user=" + text(userName) +
                             " key=" + text(certificateKey) + " lock=" + std::to_string(hardwareLock) +
                             " kind=" + std::to_string(expireKind) + " expiry=" + std::to_string(expireValue) +
                             " copies=" + std::to_string(copies) + " other=" + text(otherInfo);
    record(line);
    key = "KEY-" + std::to_string(signatureLevel) + "-" + std::to_string(expireValue);
    return key.c_str();
}
#endif

#ifdef CODEGEN_HAS_MAKEDATE
__attribute__((visibility("default"))) unsigned int MakeDate(int year, int month, int day)
{
    record("MakeDate " + std::to_string(year) + " " + std::to_string(month) + " " + std::to_string(day));
    return static_cast<unsigned int>(year * 10000 + month * 100 + day);
}
#endif
}

#if defined(CODEGEN_HAS_CREATECODE3) && defined(CODEGEN_HAS_MAKEDATE)
// The functions defined here have the header's signatures, or this does not compile.
[[maybe_unused]] static const CreateCode3Function checkCreateCode3 = &CreateCode3;
[[maybe_unused]] static const MakeDateFunction checkMakeDate = &MakeDate;
#endif
