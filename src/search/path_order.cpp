#include "search/path_order.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace search {

namespace {

constexpr std::size_t NO_FOLDER = static_cast<std::size_t>(-1);

// Sorting the whole paths compares their long shared folder parts again and
// again, which cost the first search of a workspace more than its names
// ranking. Here each folder's entries are sorted alone, a subfolder standing
// among its files as its name with "/" after it (every path below it starts
// so, and a name holds no "/"), and each subfolder's paths are put where its
// name falls: the same order, comparing only names.
class PathOrder {
public:
    explicit PathOrder(const std::vector<FolderRun>& runs) {
        for (const auto& run : runs) {
            const std::size_t id = node_of(run.folder);
            for (const auto& name : run.names) m_nodes[id].files.push_back(name);
        }
    }

    void append(FileList& out) const {
        if (auto root = m_ids.find(std::string_view{}); root != m_ids.end()) {
            std::string prefix;
            append(root->second, prefix, out);
        }
    }

private:
    struct Node {
        std::vector<std::string_view> files;
        std::vector<std::pair<std::string_view, std::size_t>> folders;
    };
    struct Entry {
        std::string_view name;
        std::size_t folder = NO_FOLDER;
    };

    static bool before(const Entry& a, const Entry& b) {
        const std::size_t common = std::min(a.name.size(), b.name.size());
        if (int c = a.name.substr(0, common).compare(b.name.substr(0, common)); c != 0) return c < 0;
        // One name begins the other: past its end a folder's key goes on with "/", a file's ends.
        auto next = [common](const Entry& e) -> int {
            if (common < e.name.size()) return static_cast<unsigned char>(e.name[common]);
            return e.folder == NO_FOLDER ? -1 : '/';
        };
        return next(a) < next(b);
    }

    // The views are into the runs, which outlive this.
    std::size_t node_of(std::string_view folder) {
        if (auto found = m_ids.find(folder); found != m_ids.end()) return found->second;
        const std::size_t id = m_nodes.size();
        m_nodes.emplace_back();
        m_ids.emplace(folder, id);
        if (!folder.empty()) {
            const auto slash = folder.rfind('/');
            const std::string_view parent =
                slash == std::string_view::npos ? std::string_view{} : folder.substr(0, slash);
            const std::string_view name = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
            const std::size_t up = node_of(parent);
            m_nodes[up].folders.emplace_back(name, id);
        }
        return id;
    }

    void append(std::size_t id, std::string& prefix, FileList& out) const {
        const Node& node = m_nodes[id];
        std::vector<Entry> entries;
        entries.reserve(node.files.size() + node.folders.size());
        for (auto name : node.files) entries.push_back({name});
        for (auto [name, folder] : node.folders) entries.push_back({name, folder});
        std::sort(entries.begin(), entries.end(), before);
        for (const auto& entry : entries) {
            if (entry.folder == NO_FOLDER) {
                std::string path;
                path.reserve(prefix.size() + entry.name.size());
                path.append(prefix).append(entry.name);
                out.push_back(std::move(path));
                continue;
            }
            const std::size_t length = prefix.size();
            prefix.append(entry.name).push_back('/');
            append(entry.folder, prefix, out);
            prefix.resize(length);
        }
    }

    std::vector<Node> m_nodes;
    std::unordered_map<std::string_view, std::size_t> m_ids;
};

}  // namespace

void append_in_path_order(const std::vector<FolderRun>& runs, FileList& out) {
    const auto start = static_cast<std::ptrdiff_t>(out.size());
    std::size_t count = 0;
    for (const auto& run : runs) count += run.names.size();
    out.reserve(out.size() + count);
    PathOrder(runs).append(out);
    // A name that held a "\" now holds a "/", and an empty part of a folder
    // makes no node of its own: the whole paths decide then.
    if (!std::is_sorted(out.begin() + start, out.end())) std::sort(out.begin() + start, out.end());
}

}  // namespace search
