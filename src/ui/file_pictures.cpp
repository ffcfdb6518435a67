// The coloured pictures of well-known file kinds and folders: small SVG
// drawings made from a table of colours and marks, rendered once each.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <QPainter>
#include <QSvgRenderer>

#include "ui/file_icons.h"

namespace ui {

namespace {

// One row of the table. The first colour is required, since file_svg() reads it unconditionally; a
// gradient row needs at least three. The text members are views, so rows must be written from
// string literals.
struct FilePicture {
    std::string_view name;
    std::string_view mark;
    std::vector<std::string_view> colors;
    bool gradient = false;
};

// The 66 file kinds: a tile in the first colour with the kind's mark, the
// further colours as a band along its foot.
const std::vector<FilePicture>& file_pictures() {
    // Built at the first call and kept. The names are what file_icon_for_name() returns, including
    // "tsconfig", "vite" and "next", which it finds by prefix; a kind added there needs a row here
    // to get a picture.
    static const std::vector<FilePicture> table = {
        {"android", "AND", {"#8bc34a"}},
        {"c", "C", {"#0288d1"}},
        {"certificate", "CRT", {"#ff5722"}},
        {"console", ">_", {"#ff7043"}},
        {"cpp", "C++", {"#0288d1"}},
        {"csharp", "C#", {"#0288d1"}},
        {"css", "CSS", {"#7e57c2"}},
        {"dart", "DA", {"#4fc3f7", "#01579b", "#64b5f6"}},
        {"database", "DB", {"#ffca28"}},
        {"docker", "DKR", {"#0288d1"}},
        {"document", "TXT", {"#42a5f5"}},
        {"elixir", "EX", {"#9575cd"}},
        {"git", "GIT", {"#e64a19"}},
        {"gitlab", "GL", {"#e53935", "#ef6c00", "#f9a825"}},
        {"go", "GO", {"#00acc1"}},
        {"gradle", "GR", {"#0097a7"}},
        {"graphql", "GQL", {"#ec407a"}},
        {"h", "H", {"#0288d1"}},
        {"haskell", "HS", {"#ef5350", "#ffa726", "#ffee58"}},
        {"hpp", "H++", {"#0288d1"}},
        {"html", "</>", {"#e65100"}},
        {"image", "IMG", {"#26a69a"}},
        {"java", "J", {"#f44336"}},
        {"javascript", "JS", {"#ffca28"}},
        {"json", "{}", {"#f9a825"}},
        {"kotlin", "KT", {"#7c4dff", "#d500f9", "#ef5350"}, true},
        {"less", "LE", {"#0277bd"}},
        {"license", "LIC", {"#ff5722"}},
        {"lock", "LCK", {"#ffd54f"}},
        {"log", "LOG", {"#afb42b"}},
        {"lua", "LUA", {"#42a5f5"}},
        {"makefile", "MK", {"#ef5350"}},
        {"markdown", "MD", {"#42a5f5"}},
        {"next", "N", {"#cfd8dc"}},
        {"nix", "NIX", {"#1976d2", "#64b5f6"}},
        {"nodejs", "JS", {"#8bc34a"}},
        {"npm", "NPM", {"#e53935"}},
        {"pdf", "PDF", {"#ef5350"}},
        {"php", "PHP", {"#1e88e5"}},
        {"pnpm", "PN", {"#e0e0e0", "#ffb300"}},
        {"powershell", "PS", {"#03a9f4"}},
        {"proto", "PB", {"#00bfa5", "#ffeb3b", "#ff5722", "#00e676", "#03a9f4"}},
        {"python", "PY", {"#0288d1", "#fdd835"}},
        {"react", "JSX", {"#00bcd4"}},
        {"react_ts", "TSX", {"#0288d1"}},
        {"readme", "i", {"#42a5f5"}},
        {"ruby", "RB", {"#f44336"}},
        {"rust", "RS", {"#ff7043"}},
        {"sass", "SA", {"#ec407a"}},
        {"scala", "SC", {"#f44336"}},
        {"settings", "CFG", {"#42a5f5"}},
        {"svelte", "S", {"#ff5722"}},
        {"svg", "SVG", {"#ffb300"}},
        {"swift", "SW", {"#ff6e40"}},
        {"table", "CSV", {"#8bc34a"}},
        {"terraform", "TF", {"#5c6bc0"}},
        {"toml", "TML", {"#cfd8dc", "#ef5350"}},
        {"tsconfig", "TS", {"#757575", "#0288d1"}},
        {"typescript", "TS", {"#0288d1"}},
        {"vite", "V", {"#aa00ff"}},
        {"vue", "V", {"#41b883", "#35495e"}},
        {"xml", "XML", {"#8bc34a"}},
        {"yaml", "YML", {"#ff5252"}},
        {"yarn", "Y", {"#0288d1"}},
        {"zig", "ZIG", {"#f9a825"}},
        {"zip", "ZIP", {"#afb42b"}},
    };
    return table;
}

// The emblem is the colour of a small disc on the folder, not a text.
struct FolderPicture {
    std::string_view name;
    std::string_view color;
    std::string_view emblem;  // empty: the plain folder
};

const std::vector<FolderPicture>& folder_pictures() {
    // Every name starts with "folder", which keeps it apart from the file kinds; file_picture()
    // caches both in the same map.
    static const std::vector<FolderPicture> table = {
        {"folder", "#90a4ae", ""},
        {"folder-components", "#c0ca33", "#f0f4c3"},
        {"folder-config", "#00acc1", "#80deea"},
        {"folder-dist", "#e57373", "#ffcdd2"},
        {"folder-docs", "#0277bd", "#b3e5fc"},
        {"folder-git", "#ff7043", "#ffccbc"},
        {"folder-github", "#546e7a", "#eceff1"},
        {"folder-images", "#009688", "#b2dfdb"},
        {"folder-lib", "#c0ca33", "#f0f4c3"},
        {"folder-log", "#afb42b", "#f0f4c3"},
        {"folder-node", "#8bc34a", "#dcedc8"},
        {"folder-public", "#039be5", "#b3e5fc"},
        {"folder-scripts", "#546e7a", "#cfd8dc"},
        {"folder-src", "#4caf50", "#c8e6c9"},
        {"folder-target", "#546e7a", "#cfd8dc"},
        {"folder-test", "#00bfa5", "#a7ffeb"},
        {"folder-vscode", "#42a5f5", "#bbdefb"},
    };
    return table;
}

// Dark marks on light tiles, white ones on the rest.
std::string_view mark_color(std::string_view hex) {
    QColor c(QString::fromLatin1(hex.data(), qsizetype(hex.size())));
    // Green weighs most, as it looks brightest to the eye. The yellow #ffca28 comes to about 0.78
    // and gets a dark mark, the blue #0288d1 to about 0.41 and gets a white one.
    double luminance = 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF();
    return luminance > 0.62 ? "#263238" : "#ffffff";
}

std::string file_svg(const FilePicture& p) {
    std::string fill(p.colors[0]);
    std::string defs;
    // Spreads the first three colours over the tile from corner to corner. The id "g" can be the
    // same in each drawing because each is rendered as a document of its own.
    if (p.gradient) {
        defs = fmt::format(
            R"(<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="{}"/>)"
            R"(<stop offset="0.5" stop-color="{}"/><stop offset="1" stop-color="{}"/></linearGradient></defs>)",
            p.colors[0], p.colors[1], p.colors[2]);
        fill = "url(#g)";
    }
    std::string band;
    // The further colours share the tile's 24 units evenly. With four of them, as for "proto",
    // each is 6 wide and they start at 4, 10, 16 and 22. A gradient already shows its colours and
    // gets no band.
    if (!p.gradient && p.colors.size() > 1) {
        const std::size_t n = p.colors.size() - 1;
        const double width = 24.0 / double(n);
        for (std::size_t i = 0; i < n; ++i)
            band += fmt::format(R"(<rect x="{:.2f}" y="25" width="{:.2f}" height="3" fill="{}"/>)",
                                4 + width * double(i), width, p.colors[i + 1]);
    }
    // Three characters need the smaller size to fit the tile. size() counts bytes, which equals
    // characters as long as the marks are ASCII.
    const double font = p.mark.size() >= 3 ? 9.5 : 12.0;
    // A raw "<" would break the XML, so the one mark that has it is escaped. The JSON mark "{}"
    // can stay as it is: it is passed as an argument, and fmt looks for placeholders in the format
    // string alone.
    return fmt::format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 32 32">{})"
        R"(<rect x="4" y="3" width="24" height="26" rx="4" fill="{}"/>{})"
        R"(<text x="16" y="19.5" font-family="DejaVu Sans, sans-serif" font-weight="bold" font-size="{}")"
        R"( text-anchor="middle" fill="{}">{}</text></svg>)",
        defs, fill, band, font, mark_color(p.colors[0]), p.mark == "</>" ? "&lt;/&gt;" : std::string(p.mark));
}

std::string folder_svg(const FolderPicture& p) {
    std::string emblem;
    // Centred at 22, 20 and written after the folder's path, because SVG paints later elements on
    // top.
    if (!p.emblem.empty()) emblem = fmt::format(R"(<circle cx="22" cy="20" r="5" fill="{}"/>)", p.emblem);
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 32 32">)"
                       R"(<path d="M3 8a2 2 0 0 1 2-2h7l3 3h12a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z")"
                       R"( fill="{}"/>{}</svg>)",
                       p.color, emblem);
}

QImage render(const std::string& svg) {
    QSvgRenderer renderer(QByteArray::fromStdString(svg));
    // Twice the picture's size, so that it stays sharp on dense screens.
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the drawing does not cover the corners.
    image.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    // Set after painting, so that the painter works in plain pixels; from here on the 128 pixels
    // count as 64 by 64 units.
    image.setDevicePixelRatio(2.0);
    return image;
}

}  // namespace

QImage file_picture(std::string_view picture) {
    // Each picture is drawn when first asked for: drawn all at once, the
    // seventy of them held four megabytes, and a screen shows a few.
    static std::mutex lock;
    // std::less<> allows looking up by string_view without building a std::string first.
    static std::map<std::string, QImage, std::less<>> drawn;
    // Held while drawing too, so two threads asking for the same picture do not both render it.
    // The returned QImage shares its pixels with the cached one.
    std::lock_guard guard(lock);
    if (auto it = drawn.find(picture); it != drawn.end()) return it->second;
    for (const auto& p : file_pictures())
        if (p.name == picture) return drawn.emplace(std::string(p.name), render(file_svg(p))).first->second;
    for (const auto& p : folder_pictures())
        if (p.name == picture) return drawn.emplace(std::string(p.name), render(folder_svg(p))).first->second;
    return QImage();
}

gui::Element file_icon(std::string_view name, float size) {
    if (auto picture = file_icon_for_name(name)) {
        QImage image = file_picture(*picture);
        if (!image.isNull()) return gui::img(std::move(image)).size(gui::px(size)).flex_none();
    }
    // Reached for names without a picture: "app.apk" gets the "file-archive" glyph, and a name no
    // rule knows the plain "file".
    FileIconStyle style = file_icon_style(name);
    return gui::svg(QStringLiteral("icons/%1.svg").arg(QLatin1String(style.icon.data(), qsizetype(style.icon.size()))))
        .size(gui::px(size))
        .flex_none()
        .text_color(style.color);
}

gui::Element folder_icon(std::string_view name, float size) {
    // Needs no null check as long as folder_icon_for_name() returns just names that
    // folder_pictures() lists, which includes its default "folder".
    return gui::img(file_picture(folder_icon_for_name(name))).size(gui::px(size)).flex_none();
}

}  // namespace ui
