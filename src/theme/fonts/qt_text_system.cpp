#include "theme/fonts/qt_text_system.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QResource>
#include <QString>

#include <array>

#include <fmt/format.h>

namespace theme {

namespace {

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

class QtTextSystem final : public TextSystem {
public:
    base::Result<void> register_fonts(std::span<const FontFile> files) override {
        if (files.empty()) return base::fail("this build carries no fonts of its own");
        for (const auto& file : files) {
            // The bytes are the program's own and live as long as it does.
            QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.bytes.data()),
                                                       static_cast<qsizetype>(file.bytes.size()));
            if (QFontDatabase::addApplicationFontFromData(bytes) < 0)
                return base::fail(fmt::format("the font {} could not be registered", file.name));
        }
        return {};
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
        if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) return {};
        files.push_back({name, std::span(reinterpret_cast<const std::byte*>(resource.data()),
                                         static_cast<std::size_t>(resource.size()))});
    }
    return files;
}

}  // namespace theme
