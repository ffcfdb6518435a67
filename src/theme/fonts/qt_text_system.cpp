/*
 * Puts the font files carried in the program into Qt's font database and answers font queries from
 * that same database. The files are read from Qt resources as views over the resource memory, and
 * registration hands Qt those views, so no font is copied on this side. A set of data pointers,
 * one for the whole process and shared by every text system object, records which files Qt already
 * has.
 */
#include "theme/fonts/qt_text_system.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QResource>
#include <QString>

#include <array>
#include <set>

#include <fmt/format.h>

namespace theme {

namespace {

// The order here is the order of registration. Each name is joined to the resource path in
// `builtin_font_files`, so it must match the name in the resources exactly; the array size has to
// change with the list.
constexpr std::array<std::string_view, 10> font_names = {"Inter-Regular.otf",
                                                         "Inter-Italic.otf",
                                                         "Inter-Medium.otf",
                                                         "Inter-SemiBold.otf",
                                                         "Inter-Bold.otf",
                                                         "Inter-BoldItalic.otf",
                                                         "JetBrainsMonoNL-Regular.ttf",
                                                         "JetBrainsMonoNL-Italic.ttf",
                                                         "JetBrainsMonoNL-Bold.ttf",
                                                         "JetBrainsMonoNL-BoldItalic.ttf"};

// Font bytes already in Qt's font database. Only the UI thread registers fonts.
std::set<const std::byte*>& registered() {
    // Keyed by address, not by content: the same font at another address counts as a new one.
    static std::set<const std::byte*> bytes;
    return bytes;
}

class QtTextSystem final : public TextSystem {
public:
    base::Result<void> register_fonts(std::span<const FontFile> files) override {
        if (files.empty()) return base::fail("this build carries no fonts of its own");
        for (const auto& file : files) {
            // The font database belongs to the process, so bytes registered
            // once stay registered; registering them again would add a copy
            // of each family and throw away every font Qt had loaded.
            if (!registered().insert(file.bytes.data()).second) continue;
            // The bytes are the program's own and live as long as it does.
            QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.bytes.data()),
                                                       static_cast<qsizetype>(file.bytes.size()));
            if (QFontDatabase::addApplicationFontFromData(bytes) < 0) {
                // Taking the entry out again lets a later call retry this file; files registered
                // earlier in the loop keep theirs and are skipped then.
                registered().erase(file.bytes.data());
                return base::fail(fmt::format("the font {} could not be registered", file.name));
            }
        }
        return {};
    }

    std::string system_family() override {
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
    }

    std::vector<std::string> family_names() override {
        std::vector<std::string> names;
        for (const QString& family : QFontDatabase::families()) names.push_back(family.toStdString());
        return names;
    }
};

}  // namespace

std::shared_ptr<TextSystem> qt_text_system() { return std::make_shared<QtTextSystem>(); }

std::vector<FontFile> builtin_font_files() {
    std::vector<FontFile> files;
    for (auto name : font_names) {
        QResource resource(QString::fromUtf8("/quillmarch/fonts/") +
                           QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        // One missing file empties the whole list, so a build has either all the fonts or none. A
        // compressed resource is refused too, because `data()` would give its compressed bytes,
        // which are not a font.
        if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) return {};
        files.push_back({name, std::span(reinterpret_cast<const std::byte*>(resource.data()),
                                         static_cast<std::size_t>(resource.size()))});
    }
    return files;
}

}  // namespace theme
