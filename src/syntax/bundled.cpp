#include "syntax/bundled.h"

#include <QFile>
#include <QString>

#include "syntax/languages.h"

namespace syntax {

std::optional<std::string> bundled_grammar_text(std::string_view scope_name) {
    const Language* language = language_for_scope(scope_name);
    if (!language) return std::nullopt;
    QFile file(QStringLiteral(":/quillmarch/grammars/%1.json")
                   .arg(QString::fromUtf8(language->file.data(), static_cast<qsizetype>(language->file.size()))));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void install_bundled_grammars(runtime::App& app) {
    app.set_global(Grammars{std::make_shared<Registry>(bundled_grammar_text)});
}

}  // namespace syntax
