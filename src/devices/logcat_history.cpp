#include "devices/logcat_history.h"

#include <algorithm>

namespace devices::logcat {
namespace {

std::string_view trim_spaces(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

}  // namespace

const std::string* LogHistory::process_name(std::uint32_t pid) const {
    auto it = process_names_.find(pid);
    return it == process_names_.end() ? nullptr : &it->second;
}

void LogHistory::set_process_name(std::uint32_t pid, std::string name) {
    auto it = process_names_.find(pid);
    if (it != process_names_.end() && it->second == name) return;
    process_names_[pid] = std::move(name);
    if (unnamed_pids_.erase(pid) > 0) ++names_version_;
}

std::vector<Crash> LogHistory::ingest(const std::vector<std::string>& batch) {
    for (const std::string& raw : batch) {
        if (is_separator(raw)) continue;
        if (lines_.size() >= history_limit) pop_oldest();
        const std::shared_ptr<LineBlock>* block = nullptr;
        LogLine& line = next_slot(block);
        parse_line_into(raw, line);
        if (auto named = process_from_message(line.message)) set_process_name(named->first, std::move(named->second));
        if (!process_names_.contains(line.pid)) unnamed_pids_.insert(line.pid);
        if (replaying_ && total_lines_ >= backlog_lines) {
            replaying_ = false;
            open_crash_.reset();
        }
        detect_crash(line);
        push_line(*block, line);
        ++total_lines_;
    }
    return take_crashes();
}

LogLine& LogHistory::next_slot(const std::shared_ptr<LineBlock>*& block) {
    if (blocks_.empty()) block_base_ = total_lines_;
    const std::uint64_t index = total_lines_ - block_base_;
    if (index == blocks_.size() * block_lines)
        blocks_.push_back(spare_block_ ? std::move(spare_block_) : std::make_shared<LineBlock>());
    block = &blocks_[static_cast<std::size_t>(index / block_lines)];
    return (*block)->lines[static_cast<std::size_t>(index % block_lines)];
}

void LogHistory::push_line(const std::shared_ptr<LineBlock>& block, const LogLine& line) {
    const SearchKey key{.at = search_base_ + search_text_.size(),
                        .tag_size = static_cast<std::uint32_t>(line.tag_lower.size()),
                        .size = static_cast<std::uint32_t>(line.tag_lower.size() + 1 + line.message_lower.size()),
                        .pid = line.pid,
                        .level = line.level};
    search_text_ += line.tag_lower;
    search_text_ += '\n';
    search_text_ += line.message_lower;
    // Between lines too, so that a word is only ever found within one line.
    search_text_ += '\n';
    keys_.push_back(key);
    lines_.emplace_back(block, &line);
}

void LogHistory::pop_oldest() {
    const std::uint64_t oldest = total_lines_ - lines_.size();
    lines_.pop_front();
    keys_.pop_front();
    if (oldest + 1 - block_base_ == block_lines) {
        std::shared_ptr<LineBlock> done = std::move(blocks_.front());
        blocks_.pop_front();
        block_base_ += block_lines;
        if (done.use_count() == 1) spare_block_ = std::move(done);
    }
    // The text of dropped lines goes once it outweighs the text kept, so
    // each byte is moved about once in its life.
    constexpr std::size_t least_compaction = 64 * 1024;
    const std::uint64_t dead = keys_.empty() ? search_text_.size() : keys_.front().at - search_base_;
    if (dead >= least_compaction && dead * 2 > search_text_.size()) {
        search_text_.erase(0, static_cast<std::size_t>(dead));
        search_base_ += dead;
    }
}

void LogHistory::detect_crash(const LogLine& line) {
    bool runtime = line.tag == "AndroidRuntime";
    if (runtime && line.message.starts_with("FATAL EXCEPTION")) {
        close_crash();
        OpenCrash crash;
        crash.pid = line.pid;
        if (const std::string* name = process_name(line.pid)) crash.process = *name;
        crash.lines.push_back(line.text);
        open_crash_ = std::move(crash);
        return;
    }
    if (!open_crash_ || open_crash_->pid != line.pid) return;
    if (!runtime) {
        close_crash();
        return;
    }
    open_crash_->active = true;
    if (line.message.starts_with("Process: ")) {
        std::string_view rest = std::string_view(line.message).substr(9);
        open_crash_->process = std::string(trim_spaces(rest.substr(0, rest.find(','))));
    }
    if (open_crash_->lines.size() < crash_line_limit) open_crash_->lines.push_back(line.text);
}

void LogHistory::close_crash() {
    if (!open_crash_) return;
    OpenCrash crash = std::move(*open_crash_);
    open_crash_.reset();
    if (replaying_) return;
    pending_crashes_.push_back(Crash{std::move(crash.lines), std::move(crash.process), crash.pid});
}

std::vector<Crash> LogHistory::take_crashes() { return std::exchange(pending_crashes_, {}); }

std::vector<Crash> LogHistory::on_idle() {
    if (replaying_) {
        replaying_ = false;
        open_crash_.reset();
    } else if (open_crash_) {
        if (open_crash_->active)
            open_crash_->active = false;
        else
            close_crash();
    }
    return take_crashes();
}

void LogHistory::clear() {
    lines_.clear();
    keys_.clear();
    blocks_.clear();
    search_base_ += search_text_.size();
    search_text_.clear();
    cache_.reset();
}

FilteredLines LogHistory::filtered(const LogFilter& filter, const std::vector<std::string>& own_packages) {
    std::uint64_t oldest = total_lines_ - lines_.size();
    bool reusable =
        cache_ && cache_->filter == filter && cache_->scanned_to >= oldest &&
        (filter.packages.empty() || (cache_->names_version == names_version_ && cache_->own_packages == own_packages));
    std::uint64_t from = oldest;
    if (reusable) {
        from = cache_->scanned_to;
    } else {
        ++generation_counter_;
        cache_ = FilterCache{filter, own_packages, {}, generation_counter_, names_version_, oldest, 0};
    }
    const auto offset = static_cast<std::ptrdiff_t>(from - oldest);
    if (filter.reads_whole_line()) {
        auto line = lines_.begin() + offset;
        for (std::uint64_t seq = from; seq < total_lines_; ++seq, ++line) {
            // Names matter only to package terms; the lookup is skipped otherwise.
            const std::string* name = filter.packages.empty() ? nullptr : process_name((*line)->pid);
            if (filter.matches(**line, name, own_packages)) cache_->matches.push_back(seq);
        }
    } else if (filter.words.empty()) {
        const char* text = search_text_.data();
        auto key = keys_.begin() + offset;
        for (std::uint64_t seq = from; seq < total_lines_; ++seq, ++key) {
            const std::string_view joined(text + (key->at - search_base_), key->size);
            if (filter.matches_text(key->level, key->pid, joined, key->tag_size)) cache_->matches.push_back(seq);
        }
    } else {
        // Every match holds every word: one search through the text of all
        // lines for the longest finds the lines worth testing, and a filter
        // of that word alone needs no test at all.
        const std::string& probe = *std::ranges::max_element(filter.words, {}, &std::string::size);
        const bool probe_alone = filter.words.size() == 1 && filter.not_words.empty() && filter.tags.empty() &&
                                 filter.not_tags.empty() && filter.pids.empty() && !filter.level;
        const std::string_view text = search_text_;
        auto key = keys_.begin() + offset;
        std::uint64_t seq = from;
        while (seq < total_lines_) {
            const std::size_t start = static_cast<std::size_t>(key->at - search_base_);
            const std::size_t found = find_text(text.substr(start), probe);
            if (found == std::string_view::npos) break;
            const std::uint64_t where = key->at + found;
            while (key->at + key->size < where) {
                ++key;
                ++seq;
            }
            const std::string_view joined = text.substr(static_cast<std::size_t>(key->at - search_base_), key->size);
            if (probe_alone || filter.matches_text(key->level, key->pid, joined, key->tag_size))
                cache_->matches.push_back(seq);
            ++key;
            ++seq;
        }
    }
    cache_->scanned_to = total_lines_;
    while (!cache_->matches.empty() && cache_->matches.front() < oldest) {
        cache_->matches.pop_front();
        ++cache_->evicted;
    }
    FilteredLines result;
    result.generation = cache_->generation;
    result.evicted = cache_->evicted;
    const std::deque<std::uint64_t>& matches = cache_->matches;
    result.lines.reserve(matches.size());
    for (const std::uint64_t seq : matches) result.lines.push_back(lines_[static_cast<std::size_t>(seq - oldest)]);
    return result;
}

}  // namespace devices::logcat
