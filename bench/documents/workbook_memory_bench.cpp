// What reading a hostile workbook costs in memory, in a child process of
// its own each time: read as a spreadsheet tab reads it (the sheet into the
// grid's table, then the grid's column widths and row order), and opened in
// a tab drawn in a window; the child's peak and what it keeps while holding
// the table are reported above what it held before. Files of a few kilobytes that repeat one text,
// one letter or one number into every cell, a shared-string table of
// millions of texts, one text of 250 MB and a sheet part near the unpacked
// limit. The aim, whatever the file says: read, at most 96 MiB at the peak
// and kept; in a tab, with the window, its fonts and the drawn cells, at
// most 160 MiB (the grid's whole cost is bounded at 64 MiB; a sanitizer
// build reports, it does not judge: its allocator keeps what is freed for a
// while).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zlib.h>

#include <QApplication>

#include "documents/file_view/file_view.h"
#include "documents/viewers/table_grid.h"
#include "documents/viewers/workbook.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "platform/end_now.h"
#include "platform/process_environment.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool judged = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool judged = false;
#else
constexpr bool judged = true;
#endif
#else
constexpr bool judged = true;
#endif

constexpr double read_aim_mib = 96;
constexpr double tab_aim_mib = 160;

// A ZIP file in memory, each part deflated (a repeated text packs to almost
// nothing, which is what makes these files small).
class Zip {
public:
    void add(const std::string& name, const std::string& data, bool packed_up = true) {
        std::string packed = data;
        if (packed_up) {
            z_stream z{};
            deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
            packed.resize(deflateBound(&z, data.size()));
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            z.avail_in = static_cast<uInt>(data.size());
            z.next_out = reinterpret_cast<Bytef*>(packed.data());
            z.avail_out = static_cast<uInt>(packed.size());
            ::deflate(&z, Z_FINISH);
            packed.resize(z.total_out);
            deflateEnd(&z);
        }
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const std::size_t method = packed_up ? 8 : 0;
        const std::size_t offset = m_out.size();
        put32(m_out, 0x04034b50), put16(m_out, 20), put16(m_out, 0), put16(m_out, method), put32(m_out, 0);
        put32(m_out, crc), put32(m_out, packed.size()), put32(m_out, data.size());
        put16(m_out, name.size()), put16(m_out, 0);
        m_out += name + packed;
        put32(m_central, 0x02014b50), put16(m_central, 20), put16(m_central, 20), put16(m_central, 0);
        put16(m_central, method), put32(m_central, 0), put32(m_central, crc), put32(m_central, packed.size());
        put32(m_central, data.size()), put16(m_central, name.size()), put16(m_central, 0), put16(m_central, 0);
        put16(m_central, 0), put16(m_central, 0), put32(m_central, 0), put32(m_central, offset);
        m_central += name;
        ++m_count;
    }
    std::string finish() const {
        std::string out = m_out + m_central;
        put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, m_count), put16(out, m_count);
        put32(out, m_central.size()), put32(out, m_out.size()), put16(out, 0);
        return out;
    }

private:
    static void put16(std::string& s, std::size_t v) {
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>((v >> 8) & 0xff);
    }
    static void put32(std::string& s, std::size_t v) {
        put16(s, v & 0xffff);
        put16(s, (v >> 16) & 0xffff);
    }
    std::string m_out;
    std::string m_central;
    std::size_t m_count = 0;
};

std::string xlsx(const std::string& shared, const std::string& sheet) {
    Zip zip;
    zip.add("[Content_Types].xml", "<Types/>");
    zip.add("xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)");
    zip.add("xl/_rels/workbook.xml.rels",
            R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)");
    if (!shared.empty()) zip.add("xl/sharedStrings.xml", shared);
    zip.add("xl/worksheets/sheet1.xml", sheet);
    return zip.finish();
}

// One row of `columns` cells, each the shared text 0, repeated `rows` times.
std::string shared_sheet(int rows, int columns) {
    std::string row_cells;
    for (int c = 0; c < columns; ++c) row_cells += R"(<c t="s"><v>0</v></c>)";
    std::string sheet = "<worksheet><sheetData>";
    sheet.reserve(sheet.size() + static_cast<std::size_t>(rows) * (row_cells.size() + 16));
    for (int r = 0; r < rows; ++r) sheet += "<row>" + row_cells + "</row>";
    return sheet + "</sheetData></worksheet>";
}

std::string ods(const std::string& cell) {
    Zip zip;
    zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    zip.add("content.xml",
            R"(<office:document-content xmlns:office="o" xmlns:table="t" xmlns:text="x"><office:body>)"
            R"(<office:spreadsheet><table:table table:name="S"><table:table-row table:number-rows-repeated="1048576">)"
            R"(<table:table-cell table:number-columns-repeated="16384" )" +
                cell +
                R"(</table:table-cell></table:table-row></table:table></office:spreadsheet>)"
                R"(</office:body></office:document-content>)");
    return zip.finish();
}

struct Bomb {
    const char* name;
    std::function<std::string()> make;
};

const std::vector<Bomb>& bombs() {
    static const std::vector<Bomb> all = {
        {"xlsx: 10,000 cells share one 1 MB text",
         [] { return xlsx("<sst><si><t>" + std::string(1 << 20, 'x') + "</t></si></sst>", shared_sheet(100, 100)); }},
        {"xlsx: one 250 MB shared text",
         [] { return xlsx("<sst><si><t>" + std::string(250'000'000, 'x') + "</t></si></sst>", shared_sheet(10, 10)); }},
        {"xlsx: 14 M one-letter shared texts",
         [] {
             std::string sst = "<sst>";
             sst.reserve(14'000'000 * 16 + 16);
             for (int i = 0; i < 14'000'000; ++i) sst += "<si><t>a</t></si>";
             return xlsx(sst + "</sst>", shared_sheet(10, 10));
         }},
        {"xlsx: one shared text in 12,000 x 1,000 cells (a sheet part near the limit)",
         [] { return xlsx("<sst><si><t>a</t></si></sst>", shared_sheet(12'000, 1'000)); }},
        {"ods: one letter repeated", [] { return ods(R"(office:value-type="string"><text:p>a</text:p>)"); }},
        {"ods: one number repeated",
         [] { return ods(R"(office:value-type="float" office:value="7"><text:p>7</text:p>)"); }},
        {"ods: a run of two billion spaces repeated",
         [] { return ods(R"(office:value-type="string"><text:p>a<text:s text:c="2000000000"/>b</text:p>)"); }},
    };
    return all;
}

double status_mib(const char* key) {
    std::ifstream status = bench_support::scratch_input("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return std::stod(line.substr(std::strlen(key))) / 1024.0;
    return 0;
}

struct Cost {
    double peak_mib = 0;
    double kept_mib = 0;
    bool read = false;
};

// The file opened in a tab of a window drawn offscreen, as the program
// opens it; false where the tab shows no sheet. `measure` runs while the
// tab is open.
bool open_in_a_tab(const fs::path& file, const std::function<void()>& measure) {
    platform::change_environment_before_threads({{"QT_QPA_PLATFORM", "offscreen"}});
    int argc = 1;
    char name[] = "qm_workbook_memory_bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::light(), true);
    kit::use_builtin_icons();
    auto doc = app.new_entity<documents::FileView>([&](documents::FileView::Cx& cx) {
        return documents::FileView(
            cx, documents::DocumentOptions{.path = file, .home = documents::LoneFileFolder::of_file(file)});
    });
    app.run_until_idle();
    gui::testing::TestWindow window(app, doc, {1200, 800});
    app.run_until_idle();
    window.draw();
    measure();
    return window.exists("sheets");
}

// The file read in a child of its own: its peak (the kernel's high-water
// mark of its resident memory) and what it holds with the table, above what
// it held when it started.
Cost cost_of_reading(const fs::path& file, bool tab) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // The high-water mark starts again from what the child holds now.
        bench_support::scratch_stream("/proc/self/clear_refs") << "5";
        const double before = status_mib("VmRSS:");
        Cost cost;
        const auto measure = [&] {
            cost.peak_mib = status_mib("VmHWM:") - before;
            cost.kept_mib = status_mib("VmRSS:") - before;
        };
        if (tab) {
            cost.read = open_in_a_tab(file, measure);
        } else if (auto page = documents::read_workbook(file, 0)) {
            const auto widths = documents::column_widths(page->table);
            const auto order = documents::visible_rows(page->table, "", std::nullopt);
            benchmark::DoNotOptimize(widths.data());
            benchmark::DoNotOptimize(order.data());
            measure();
            cost.read = true;
        }
        [[maybe_unused]] const auto written = ::write(pipe_ends[1], &cost, sizeof cost);
        platform::end_process_now(0);
    }
    ::close(pipe_ends[1]);
    Cost cost;
    if (child > 0) {
        if (::read(pipe_ends[0], &cost, sizeof cost) != sizeof cost) cost = {};
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    ::close(pipe_ends[0]);
    return cost;
}

// range(0) the file, range(1) 1 for a tab drawn, 0 for the reading alone.
void BM_workbook_bomb_memory(benchmark::State& state) {
    const Bomb& bomb = bombs()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(bomb.name);
    const fs::path folder = fs::temp_directory_path() / fmt::format("qm-workbook-bench-{}", ::getpid());
    bench_support::scratch_folders(folder);
    const fs::path file = folder / (std::string(bomb.name).starts_with("ods") ? "bomb.ods" : "bomb.xlsx");
    {
        const std::string bytes = bomb.make();
        bench_support::scratch_stream(file, std::ios::binary) << bytes;
        state.counters["file_KiB"] = static_cast<double>(bytes.size()) / 1024.0;
    }
    Cost cost;
    for (auto _ : state) cost = cost_of_reading(file, state.range(1) == 1);
    fs::remove_all(folder);
    state.counters["peak_MiB"] = cost.peak_mib;
    state.counters["kept_MiB"] = cost.kept_mib;
    if (!cost.read) state.SkipWithError("the workbook was not read");
    const double aim = state.range(1) == 1 ? tab_aim_mib : read_aim_mib;
    if (judged && std::max(cost.peak_mib, cost.kept_mib) > aim)
        state.SkipWithError(fmt::format("{:.0f} MiB at the peak and {:.0f} MiB kept, over the aim of {}", cost.peak_mib,
                                        cost.kept_mib, aim)
                                .c_str());
}
BENCHMARK(BM_workbook_bomb_memory)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
