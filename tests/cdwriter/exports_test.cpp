// The shipped library as a caller sees it.
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Names of the functions and objects a shared library defines in its dynamic symbol table.
std::set<std::string> definedDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A missing or short file gives an empty set, which makes the caller's comparison fail instead
    // of pass unnoticed.
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr eh;
    // Copied out, as here and below, because a char buffer promises no alignment for the ELF
    // structures.
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
    auto section = [&](size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, file.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr symtab = section(i);
        if (symtab.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section that holds its names.
        const Elf64_Shdr strtab = section(symtab.sh_link);
        // Entry 0 is the reserved null symbol.
        for (size_t k = 1; k < symtab.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + symtab.sh_offset + k * sizeof sym, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            // Undefined entries are imports, and local ones cannot be linked against, so neither
            // counts as an export.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            names.insert(file.data() + strtab.sh_offset + sym.st_name);
        }
    }
    return names;
}

}  // namespace

TEST(FallowmereLibrary, ExportsExactlyItsThreeCommands) {
    // Comparing whole sets catches a lost export and also an internal symbol that became visible.
    EXPECT_EQ(definedDynamicSymbols(FALLOWMERE_PATH), (std::set<std::string>{"SendCueSheet", "SetParameter", "VerifData"}));
}

TEST(FallowmereLibrary, WithNoDriveAtTheAddressNoCommandCompletes) {
    // RTLD_NOW makes an unresolved function fail here, with a message, rather than at its first
    // call.
    void* lib = dlopen(FALLOWMERE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Verif = int32_t (*)(uint32_t, uint32_t, uint32_t);
    using SetParam = int32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    using SendCue = int32_t (*)(uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
    // The types are written out by hand and dlsym checks names only, so a changed signature in the
    // library has to be repeated in the aliases above.
    auto verif = reinterpret_cast<Verif>(dlsym(lib, "VerifData"));
    auto setParam = reinterpret_cast<SetParam>(dlsym(lib, "SetParameter"));
    auto sendCue = reinterpret_cast<SendCue>(dlsym(lib, "SendCueSheet"));
    ASSERT_TRUE(verif && setParam && sendCue);

    // No machine has a device at host 254, target 254, unit 254. The answer tells whether the
    // SCSI generic driver is there: "no layer" (2) only without it.
    std::error_code ec;
    // With an error code, a path that cannot be examined counts as absent instead of throwing, and
    // an unreadable directory below simply yields no entries.
    bool driver = std::filesystem::exists("/sys/class/scsi_generic", ec) || std::filesystem::exists("/proc/scsi/sg", ec);
    for (const auto& e : std::filesystem::directory_iterator("/dev", ec))
        driver = driver || (e.path().filename().string().starts_with("sg") && e.is_character_file(ec));
    std::printf("the SCSI generic driver is %s\n", driver ? "present" : "absent");
    const uint8_t sheet[8] = {0x01};
    EXPECT_EQ(verif(0xFE, 0xFE, 0xFE), driver ? 0 : 2);
    // SetParameter has no separate answer for a missing driver, so 0 is expected on either kind of
    // machine.
    EXPECT_EQ(setParam(0xFE, 0xFE, 0xFE, 1, 8, 0), 0);
    EXPECT_EQ(sendCue(0xFE, 0xFE, 0xFE, sheet, 0, 0, 8, 8), driver ? 0 : 2);
    // The three function pointers must not be called after this.
    dlclose(lib);
}
