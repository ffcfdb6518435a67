/*
 * Turns raw return addresses into readable lines by looking them up in the symbol table of the
 * executable on disk. prepare_frame_names must run first: it fills the globals with the program's
 * path, load bias and code range, and write_frames only reads them. Each write_frames call maps
 * the file afresh for its own duration and hands addresses outside the code range to
 * backtrace_symbols_fd.
 */
#include "app/frame_names.h"

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/fd_io.h"

namespace app {

namespace {

// Stays empty until prepared or when the link cannot be read; write_frames then leaves every frame
// to the C library.
char g_program[4096];
// Run-time address minus the address recorded in the file; subtracting it gives values comparable
// with st_value.
std::uintptr_t g_bias = 0;
// Half-open range of run-time addresses; while both ends are zero, no address falls inside it.
std::uintptr_t g_code_start = 0;
std::uintptr_t g_code_end = 0;

// Digits are filled in from the back, since the lowest comes first. For 0x2f, 'f' goes to out[17],
// '2' to out[16], then 'x' and '0', so n is 4 and the text starts at out + 14. Eighteen bytes hold
// "0x" and sixteen digits; the do-while makes zero print as "0x0".
void put_hex(int fd, std::uintptr_t v) {
    char out[18];
    int n = 0;
    do {
        out[sizeof out - 1 - n++] = "0123456789abcdef"[v & 0xf];
        v >>= 4;
    } while (v != 0);
    out[sizeof out - 1 - n++] = 'x';
    out[sizeof out - 1 - n++] = '0';
    write_all(fd, std::string_view(out + sizeof out - n, static_cast<std::size_t>(n)));
}

// The program's file mapped whole for reading, its symbol table found.
struct SymbolTable {
    const unsigned char* file = nullptr;
    std::size_t size = 0;
    const Elf64_Sym* symbols = nullptr;
    std::size_t count = 0;
    const char* names = nullptr;
    std::size_t names_size = 0;

    // Any failure leaves count at zero, so function_at finds nothing and write_frames prints a
    // bare offset instead of a name.
    SymbolTable() {
        int fd = ::open(g_program, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr))) {
            void* mapped = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                file = static_cast<const unsigned char*>(mapped);
                size = static_cast<std::size_t>(st.st_size);
            }
        }
        ::close(fd);
        if (file) find();
    }
    ~SymbolTable() {
        if (file) ::munmap(const_cast<unsigned char*>(file), size);
    }
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    // Subtracting rather than adding keeps a huge offset or length from wrapping round. With size
    // 1000, offset 990 and length 20, the test is 20 <= 10 and fails.
    bool within(std::uint64_t offset, std::uint64_t length) const { return offset <= size && length <= size - offset; }

    void find() {
        Elf64_Ehdr header;
        std::memcpy(&header, file, sizeof header);
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return;
        if (header.e_shentsize != sizeof(Elf64_Shdr) ||
            !within(header.e_shoff, std::uint64_t(header.e_shnum) * sizeof(Elf64_Shdr)))
            return;
        const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file + header.e_shoff);
        for (unsigned i = 0; i < header.e_shnum; ++i) {
            const Elf64_Shdr& table = sections[i];
            // sh_link is the index of the string table that holds this table's names, so it is
            // checked before it is used as one.
            if (table.sh_type != SHT_SYMTAB || table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= header.e_shnum)
                continue;
            const Elf64_Shdr& strings = sections[table.sh_link];
            if (!within(table.sh_offset, table.sh_size) || !within(strings.sh_offset, strings.sh_size)) return;
            symbols = reinterpret_cast<const Elf64_Sym*>(file + table.sh_offset);
            count = table.sh_size / sizeof(Elf64_Sym);
            names = reinterpret_cast<const char*>(file + strings.sh_offset);
            names_size = strings.sh_size;
            return;
        }
    }

    // The function holding the address (relative to the file's own
    // addresses), or null.
    const Elf64_Sym* function_at(std::uintptr_t address) const {
        for (std::size_t i = 0; i < count; ++i) {
            const Elf64_Sym& s = symbols[i];
            // The end is exclusive: a function at 0x1000 of size 0x20 holds 0x101f but not 0x1020,
            // and a symbol of size zero matches nothing.
            if (ELF64_ST_TYPE(s.st_info) == STT_FUNC && s.st_value <= address && address - s.st_value < s.st_size &&
                s.st_name < names_size)
                return &s;
        }
        return nullptr;
    }
    std::string_view name(const Elf64_Sym& s) const {
        // Relies on function_at having checked st_name; the length limit stops an unterminated
        // last name at the table's end.
        return {names + s.st_name, strnlen(names + s.st_name, names_size - s.st_name)};
    }
};

int note_program(dl_phdr_info* info, std::size_t, void*) {
    // The first object is the program itself.
    g_bias = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
        const std::uintptr_t start = g_bias + segment.p_vaddr;
        const std::uintptr_t end = start + segment.p_memsz;
        // Several executable segments are merged into one range from the lowest start to the
        // highest end.
        if (g_code_start == 0 || start < g_code_start) g_code_start = start;
        if (end > g_code_end) g_code_end = end;
    }
    // A nonzero answer ends dl_iterate_phdr's walk, so later libraries cannot overwrite the
    // globals.
    return 1;
}

}  // namespace

// A crash report has nowhere left to tell of a write that failed.
void write_all(int fd, std::string_view text) { (void)platform::write_all(fd, text); }

void prepare_frame_names() {
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t n = ::readlink("/proc/self/exe", g_program, sizeof g_program - 1);
    g_program[n > 0 ? n : 0] = '\0';
    ::dl_iterate_phdr(note_program, nullptr);
}

void write_frames(int fd, void* const* frames, int depth) {
    SymbolTable table;
    for (int i = 0; i < depth; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (g_program[0] == '\0' || address < g_code_start || address >= g_code_end) {
            ::backtrace_symbols_fd(&frames[i], 1, fd);
            continue;
        }
        // With a bias of 0x555555554000, address 0x555555555030 becomes 0x1030; a function at
        // 0x1000 then prints as its name and "+0x30".
        const std::uintptr_t own = address - g_bias;
        write_all(fd, g_program);
        write_all(fd, "(");
        if (const Elf64_Sym* function = table.function_at(own)) {
            write_all(fd, table.name(*function));
            write_all(fd, "+");
            put_hex(fd, own - function->st_value);
        } else {
            write_all(fd, "+");
            put_hex(fd, own);
        }
        write_all(fd, ")[");
        put_hex(fd, address);
        write_all(fd, "]\n");
    }
}

}  // namespace app
