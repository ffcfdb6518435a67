// Each call here is banned across a line break, one of them spliced.
#include <sys/stat.h>

#include <locale.h>
#include <cstring>
#include <fstream>

int planted_split_line(const char* path) {
    // clang-format off
    std::
        basic_ofstream<char>
            out(path);
    struct stat facts {};
    return ::
               stat(path, &facts) +
           static_cast<int>(std::strlen(strerror_\
l(2, locale_t{})));
    // clang-format on
}
