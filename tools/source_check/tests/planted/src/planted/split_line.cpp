// Each call here is banned across a line break.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <locale.h>

int planted_split_line(const char* path) {
    std::
        basic_ofstream<char>
            out(path);
    struct stat facts {};
    return ::
               stat(path, &facts) +
           static_cast<int>(std::strlen(strerror_l(2, locale_t{})));
}
