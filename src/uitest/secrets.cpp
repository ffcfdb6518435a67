#include "uitest/secrets.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "store/credentials.h"

namespace uitest::secrets {

namespace {

// Bounds the search for a free name, and with it the store reads one new password can cost.
constexpr std::size_t automatic_names = 50;

// The list and the passwords are read, changed and written back: one writer at a time.
std::mutex& writer_lock() {
    // Created on first use, which the language makes safe between threads.
    static std::mutex lock;
    return lock;
}

std::string automatic_name(std::size_t n) { return n == 1 ? "password" : fmt::format("password-{}", n); }

// fmt writes each doubled brace as one, so 0 gives "{{secret:?0}}". The number is an index into
// the recording's secrets, from 0.
std::string placeholder(std::size_t n) { return fmt::format("{{{{secret:?{}}}}}", n); }

// The inverse of split_names. A name must not contain a line break, or it would be read back as
// two.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : "\n") + name;
    return out;
}

std::vector<std::string> split_names(const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < text.size();) {
        // Without a further line break find gives npos, which min turns into the end of the text.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (end > at) names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

// Needs the writer lock. The password is written before the list, so a failure on the list returns
// an error while the password is already stored.
base::Result<void> save_locked(std::int64_t project_id, const std::string& name, std::string_view value) {
    QM_TRY(store::save_credential(credential_name(project_id, name), value));
    // A list that cannot be read is not written over: it would lose the names in it.
    const std::optional<std::string> list = QM_TRY(store::read_credential(credential_name(project_id, "names")));
    std::vector<std::string> names = list ? split_names(*list) : std::vector<std::string>{};
    // A known name keeps its place in the list; only its value has changed.
    if (std::ranges::find(names, name) != names.end()) return {};
    names.push_back(name);
    return store::save_credential(credential_name(project_id, "names"), joined(names));
}

// Needs the writer lock from the search to the save, or two callers could pick the same free name.
// If "password" holds another value and "password-2" is unused, the new value goes to
// "password-2".
base::Result<std::string> store_new_locked(std::int64_t project_id, std::string_view value) {
    std::optional<std::string> free;
    for (std::size_t n = 1; n <= automatic_names && !free; ++n) {
        const std::string name = automatic_name(n);
        // A failed read ends the search; taking that name as free could overwrite a password.
        const std::optional<std::string> kept = QM_TRY(store::read_credential(credential_name(project_id, name)));
        if (!kept)
            free = name;
        else if (*kept == value)
            return name;
    }
    if (!free) return base::fail("too many passwords are kept for this workspace's tests");
    QM_TRY(save_locked(project_id, *free, value));
    return *free;
}

}  // namespace

std::optional<KeptReference> parse_kept_reference(std::string_view text) {
    // The length test comes first so that size() - 4 cannot wrap around.
    if (text.size() < 4 || !text.starts_with("{{") || !text.ends_with("}}")) return std::nullopt;
    const std::string_view inner = text.substr(2, text.size() - 4);
    // The first colon splits, so a name may contain more: "{{env:A:B}}" names "A:B".
    const std::size_t colon = inner.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view word = inner.substr(0, colon);
    const std::string name(inner.substr(colon + 1));
    if (word == "secret") return KeptReference{KeptKind::Secret, name};
    if (word == "env") return KeptReference{KeptKind::Env, name};
    return std::nullopt;
}

std::string credential_name(std::int64_t project_id, std::string_view name) {
    return fmt::format("tests:{}:{}", project_id, name);
}

std::vector<std::string> password_names(std::int64_t project_id) {
    auto list = store::read_credential(credential_name(project_id, "names"));
    // The read may fail, or succeed and find no list; both give no names.
    if (!list || !*list) return {};
    return split_names(**list);
}

std::optional<std::string> read_password(std::int64_t project_id, std::string_view name) {
    auto kept = store::read_credential(credential_name(project_id, name));
    if (!kept) return std::nullopt;
    // A password that is missing arrives as an empty optional inside a successful result and is
    // passed on as none.
    return std::move(*kept);
}

base::Result<void> save_password(std::int64_t project_id, const std::string& name, std::string_view value) {
    // The mutex is not recursive, so code that already holds it must call save_locked instead.
    const std::scoped_lock lock(writer_lock());
    return save_locked(project_id, name, value);
}

base::Result<std::string> store_new_password(std::int64_t project_id, std::string_view value) {
    const std::scoped_lock lock(writer_lock());
    return store_new_locked(project_id, value);
}

// names[i] is the name chosen for secrets[i]. When a later password fails, those before it stay in
// the store, and a retry finds their names again by value.
base::Result<TestRecording> keep_recorded_passwords(TestRecording recording) {
    std::vector<std::string> names;
    {
        const std::scoped_lock lock(writer_lock());
        for (const std::string& password : recording.secrets)
            names.push_back(QM_TRY(store_new_locked(recording.project, password)));
    }
    for (Step& step : recording.steps) {
        std::string* typed = nullptr;
        if (auto* type = std::get_if<steps::Type>(&step)) typed = &type->text;
        if (auto* type = std::get_if<steps::TypeText>(&step)) typed = &type->text;
        if (!typed) continue;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (*typed == placeholder(i)) *typed = fmt::format("{{{{secret:{}}}}}", names[i]);
    }
    return recording;
}

}  // namespace uitest::secrets
