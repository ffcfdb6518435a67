/*
 * Checks that an open goes by the file a descriptor holds, and that a failed open leaves nothing
 * behind. Both tests load the libraries, write a file into a folder of their own and pass its
 * descriptor together with its name. The first puts a longer sound under that name before the
 * open, so the duration read back tells which file was reached.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "av/held_input.h"
#include "av/load.h"

namespace {

namespace fs = std::filesystem;

// A mono 8 kHz 8-bit WAV file of `seconds` of silence.
void write_wav(const fs::path& file, int seconds) {
    const std::uint32_t rate = 8000;
    const std::uint32_t bytes = rate * static_cast<std::uint32_t>(seconds);
    std::ofstream out(file, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, so one second gives 8036.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate);
    u16(1);
    u16(8);
    out.write("data", 4);
    u32(bytes);
    // 8-bit WAV samples are unsigned, so silence is the middle value 0x80, not zero.
    out << std::string(bytes, '\x80');
}

// The destructor also runs when an ASSERT returns early; the process id keeps test processes
// running side by side apart.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("qm_held_input_" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};

TEST(HeldInput, reads_the_file_the_descriptor_holds_whatever_its_name_holds_by_the_open) {
    ASSERT_TRUE(av::load()) << av::load().error().with_causes();
    Folder folder;
    const fs::path named = folder.path / "sound.wav";
    const fs::path other = folder.path / "other.wav";
    write_wav(named, 1);
    write_wav(other, 3);
    const int fd = ::open(named.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The name now holds another sound, as if swapped after a check.
    ASSERT_EQ(std::rename(other.c_str(), named.c_str()), 0);

    AVFormatContext* format = nullptr;
    ASSERT_EQ(av::open_held_input(&format, fd, "file:" + named.string()), 0);
    ::close(fd);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    // The duration counts in units of AV_TIME_BASE per second, and the division drops the
    // fraction: the held file gives 1, the swapped one would give 3.
    EXPECT_EQ(format->duration / AV_TIME_BASE, 1) << "the engine read the file checked, not the name";
    avformat_close_input(&format);
    EXPECT_EQ(format, nullptr);
}

TEST(HeldInput, a_descriptor_of_no_container_fails_and_frees_what_it_made) {
    ASSERT_TRUE(av::load()) << av::load().error().with_causes();
    Folder folder;
    const fs::path named = folder.path / "empty.wav";
    std::ofstream(named).put('\0');
    const int fd = ::open(named.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    AVFormatContext* format = nullptr;
    EXPECT_LT(av::open_held_input(&format, fd, "file:" + named.string()), 0);
    EXPECT_EQ(format, nullptr);
    ::close(fd);
}

}  // namespace
