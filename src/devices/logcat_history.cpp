/*
 * Keeps a bounded ring of parsed log lines and answers filters over it. Each line taken in gets
 * the next sequence number, and that one number finds it in the blocks, in the search keys and in
 * the cached matches. Joined lower-case text is kept beside the blocks, so most filters never
 * touch the lines themselves. A filter asked for again scans only what came since, while a changed
 * one starts a new generation. Lists handed out share blocks and matches by count, so memory is
 * reused or shifted only when no list holds it.
 */
#include "devices/logcat_history.h"

#include <algorithm>
#include <cstring>

namespace devices::logcat {
namespace {

// The result is a view into `text`. Text that is empty or all white space returns early, as
// `substr` would throw on a start of npos.
std::string_view trim_spaces(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Null when no name is known. The pointer leads into the map, so a later name for the same pid
// changes the string behind it.
const std::string* LogHistory::process_name(std::uint32_t pid) const {
    auto it = process_names_.find(pid);
    return it == process_names_.end() ? nullptr : &it->second;
}

void LogHistory::set_process_name(std::uint32_t pid, std::string name) {
    auto it = process_names_.find(pid);
    if (it != process_names_.end() && it->second == name) return;
    process_names_[pid] = std::move(name);
    // Only the first name for a pid that lines already used raises the version: package terms
    // judged those lines without a name, so cached matches must be rebuilt. Replacing a known name
    // leaves the version alone.
    if (unnamed_pids_.erase(pid) > 0) ++names_version_;
}

std::vector<Crash> LogHistory::ingest(const std::vector<std::string>& batch) {
    for (const std::string& raw : batch) {
        if (is_separator(raw)) continue;
        // Room is made before the slot is taken, so a block this line's arrival frees can serve as
        // the very next one.
        if (size() >= history_limit) pop_oldest();
        LogLine& line = next_slot();
        parse_line_into(raw, line);
        // Comes before the unnamed check and crash detection below, so a line that names its own
        // pid is already covered by both.
        if (auto named = process_from_message(line.message())) set_process_name(named->first, std::move(named->second));
        // A pid once seen stays named or waiting for a name, so the two
        // lookups are needed only the first time, and the same few pids
        // write nearly every line.
        const std::uint64_t seen = std::uint64_t{line.pid} + 1;
        // The plus one keeps pid 0 apart from an empty slot. Pids 100 and 164 share slot 36 and
        // may push each other out, which costs repeated lookups but changes no result.
        if (std::uint64_t& slot = seen_pids_[line.pid % seen_pids_.size()]; slot != seen) {
            if (!process_names_.contains(line.pid)) unnamed_pids_.insert(line.pid);
            slot = seen;
        }
        // The count does not include this line yet, so the line numbered 1000 is the first live
        // one. A crash begun in the backlog is dropped here, before this line could extend or
        // finish it.
        if (replaying_ && total_lines_ >= backlog_lines) {
            replaying_ = false;
            open_crash_.reset();
        }
        detect_crash(line);
        push_line(line);
        // Raised last: until then the slot, the key and the text written above belong to the
        // number `total_lines_` still holds.
        ++total_lines_;
    }
    return take_crashes();
}

LogLine& LogHistory::next_slot() {
    if (blocks_.empty()) block_base_ = total_lines_;
    // Lines fill the blocks in order, so the next one is always in the last
    // block, or starts a new one.
    const auto in_block = static_cast<std::size_t>((total_lines_ - block_base_) % LogLineBlock::size);
    if (in_block == 0) {
        blocks_.push_back(spare_block_ ? std::move(spare_block_) : std::make_shared<LogLineBlock>());
        blocks_snapshot_.reset();
    }
    return blocks_.back()->lines[in_block];
}

void LogHistory::push_line(const LogLine& line) {
    // Positions count from the start of all text ever added, so they survive compaction. Tag "foo"
    // with message "bar baz" gives size 11; the closing line feed is not counted, and the next key
    // starts 12 further on.
    const SearchKey key{.at = search_base_ + search_text_.size(),
                        .tag_size = static_cast<std::uint32_t>(line.tag_lower.size()),
                        .size = static_cast<std::uint32_t>(line.tag_lower.size() + 1 + line.message_lower.size()),
                        .pid = line.pid,
                        .level = line.level};
    // Between lines too, so that a word is only ever found within one line.
    const std::size_t end = search_text_.size();
    const std::size_t size = end + key.size + 1;
    // The size asked for is returned, not the one handed in: this library
    // hands in the capacity it grew to.
    search_text_.resize_and_overwrite(size, [&](char* text, std::size_t) {
        char* into = text + end;
        std::memcpy(into, line.tag_lower.data(), line.tag_lower.size());
        into[key.tag_size] = '\n';
        std::memcpy(into + key.tag_size + 1, line.message_lower.data(), line.message_lower.size());
        into[key.size] = '\n';
        return size;
    });
    keys_.push_back(key);
}

// Needs at least one line in the ring.
void LogHistory::pop_oldest() {
    const std::uint64_t oldest = oldest_++;
    keys_.pop_front();
    if (oldest + 1 - block_base_ == LogLineBlock::size) {
        std::shared_ptr<LogLineBlock> done = std::move(blocks_.front());
        blocks_.pop_front();
        block_base_ += LogLineBlock::size;
        // Has to go before the count is read, since the cached snapshot holds the block too and
        // would keep it from ever being spare.
        blocks_snapshot_.reset();
        if (done.use_count() == 1) spare_block_ = std::move(done);
    }
    // The text of dropped lines goes once it outweighs the text kept, so
    // each byte is moved about once in its life.
    constexpr std::size_t least_compaction = 64 * 1024;
    const std::uint64_t dead = keys_.empty() ? search_text_.size() : keys_.front().at - search_base_;
    // With 100000 dead bytes out of 180000 the front is erased and the base rises by 100000, so
    // the keys need no change. With 300000 in all it waits.
    if (dead >= least_compaction && dead * 2 > search_text_.size()) {
        search_text_.erase(0, static_cast<std::size_t>(dead));
        search_base_ += dead;
    }
}

// A crash opens at its "FATAL EXCEPTION" line and gathers further AndroidRuntime lines of the same
// pid. Lines of other pids may come between without ending it; any other tag from its own pid ends
// it.
void LogHistory::detect_crash(const LogLine& line) {
    bool runtime = line.tag() == "AndroidRuntime";
    if (runtime && line.message().starts_with("FATAL EXCEPTION")) {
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
    if (line.message().starts_with("Process: ")) {
        // "Process: com.app, PID: 12" gives "com.app", replacing the name looked up at the start.
        // Without a comma the whole rest is taken.
        std::string_view rest = line.message().substr(9);
        open_crash_->process = std::string(trim_spaces(rest.substr(0, rest.find(','))));
    }
    // Past the limit lines are left out, but the crash stays open and still ends in the usual way.
    if (open_crash_->lines.size() < crash_line_limit) open_crash_->lines.push_back(line.text);
}

void LogHistory::close_crash() {
    if (!open_crash_) return;
    OpenCrash crash = std::move(*open_crash_);
    open_crash_.reset();
    // A crash that ends within the backlog is forgotten, not reported.
    if (replaying_) return;
    pending_crashes_.push_back(Crash{std::move(crash.lines), std::move(crash.process), crash.pid});
}

std::vector<Crash> LogHistory::take_crashes() { return std::exchange(pending_crashes_, {}); }

std::vector<Crash> LogHistory::on_idle() {
    if (replaying_) {
        replaying_ = false;
        open_crash_.reset();
    } else if (open_crash_) {
        // The first quiet call only clears the mark and the second closes the crash; a further
        // line of it in between sets the mark again.
        if (open_crash_->active)
            open_crash_->active = false;
        else
            close_crash();
    }
    return take_crashes();
}

// Sequence numbers and text positions run on instead of restarting, and names, pids and an open
// crash are kept. Lists already handed out hold their own counts on the blocks and stay readable.
void LogHistory::clear() {
    oldest_ = total_lines_;
    keys_.clear();
    blocks_.clear();
    blocks_snapshot_.reset();
    search_base_ += search_text_.size();
    search_text_.clear();
    cache_.reset();
}

// Lines added to the last block need no new snapshot, because the block itself is shared; a list's
// own count bounds what it reads.
std::shared_ptr<const LogLines::Blocks> LogHistory::blocks_snapshot() const {
    if (!blocks_snapshot_) {
        auto blocks = std::make_shared<LogLines::Blocks>();
        blocks->blocks.assign(blocks_.begin(), blocks_.end());
        blocks->base = block_base_;
        blocks_snapshot_ = std::move(blocks);
    }
    return blocks_snapshot_;
}

LogLines LogHistory::lines() const {
    LogLines all;
    all.m_first = oldest_;
    all.m_count = size();
    if (all.m_count > 0) all.m_blocks = blocks_snapshot();
    return all;
}

FilteredLines LogHistory::filtered(const LogFilter& filter, const std::vector<std::string>& own_packages) {
    const std::uint64_t oldest = oldest_;
    // If lines left the ring before they were scanned, their matches can't be counted as evicted,
    // so the list starts over. Names and own packages matter only to package terms.
    bool reusable =
        cache_ && cache_->filter == filter && cache_->scanned_to >= oldest &&
        (filter.packages.empty() || (cache_->names_version == names_version_ && cache_->own_packages == own_packages));
    std::uint64_t from = oldest;
    if (reusable) {
        from = cache_->scanned_to;
    } else {
        ++generation_counter_;
        cache_ = FilterCache{.filter = filter,
                             .own_packages = own_packages,
                             .matches = std::make_shared<std::vector<std::uint64_t>>(),
                             .generation = generation_counter_,
                             .names_version = names_version_,
                             .scanned_to = oldest};
    }
    // There is one key for each line in the ring, so the distance from the oldest line is also the
    // index of its key.
    const auto offset = static_cast<std::ptrdiff_t>(from - oldest);
    std::vector<std::uint64_t>& matches = *cache_->matches;
    if (filter.reads_whole_line()) {
        const LogLines all = lines();
        for (std::uint64_t seq = from; seq < total_lines_; ++seq) {
            const LogLine& line = all[static_cast<std::size_t>(seq - oldest)];
            // Names matter only to package terms; the lookup is skipped otherwise.
            const std::string* name = filter.packages.empty() ? nullptr : process_name(line.pid);
            if (filter.matches(line, name, own_packages)) matches.push_back(seq);
        }
    } else if (filter.words.empty()) {
        const char* text = search_text_.data();
        auto key = keys_.begin() + offset;
        for (std::uint64_t seq = from; seq < total_lines_; ++seq, ++key) {
            const std::string_view joined(text + (key->at - search_base_), key->size);
            if (filter.matches_text(key->level, key->pid, joined, key->tag_size)) matches.push_back(seq);
        }
    } else {
        // Every match holds every word: one search through the text of all
        // lines for the longest finds the lines worth testing, and a filter
        // of that word alone needs no test at all.
        const std::string& probe = *std::ranges::max_element(filter.words, {}, &std::string::size);
        // Crash, stack trace and package terms were handled by the first branch, so they need no
        // check here.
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
            // Skips the lines that end before the hit. With lines at 0 of size 11 and at 12 of
            // size 20, a hit at 15 passes the first and stops at the second.
            while (key->at + key->size < where) {
                ++key;
                ++seq;
            }
            const std::string_view joined = text.substr(static_cast<std::size_t>(key->at - search_base_), key->size);
            if (probe_alone || filter.matches_text(key->level, key->pid, joined, key->tag_size)) matches.push_back(seq);
            // The search goes on from the next line, so a line holding the word twice is listed
            // once.
            ++key;
            ++seq;
        }
    }
    cache_->scanned_to = total_lines_;
    std::size_t& first = cache_->first;
    // Matches are in ascending order, so those that left the ring are all at the front: with 5, 9
    // and 30 and an oldest line of 10, `first` becomes 2.
    while (first < matches.size() && matches[first] < oldest) {
        ++first;
        ++cache_->evicted;
    }
    // The matches that left go once they outweigh the ones kept; a list
    // still reading them keeps the old vector and the cache moves on.
    constexpr std::size_t least_compaction = 4096;
    if (first >= least_compaction && first * 2 > matches.size()) {
        // Erasing in place would shift the positions that lists already handed out read from, so
        // it is done only when the cache is the sole holder.
        if (cache_->matches.use_count() == 1) {
            matches.erase(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(first));
        } else {
            cache_->matches = std::make_shared<std::vector<std::uint64_t>>(
                matches.begin() + static_cast<std::ptrdiff_t>(first), matches.end());
        }
        first = 0;
    }
    FilteredLines result;
    result.generation = cache_->generation;
    result.evicted = cache_->evicted;
    // Read through the cache, as `matches` may still refer to the vector just replaced.
    result.lines.m_seqs = cache_->matches;
    result.lines.m_first = first;
    result.lines.m_count = cache_->matches->size() - first;
    if (result.lines.m_count > 0) result.lines.m_blocks = blocks_snapshot();
    return result;
}

// Base and first number stay 0, so an index is its own sequence number. 600 lines take three
// blocks, the last holding 88.
LogLines::LogLines(const std::vector<LogLine>& lines) : m_count(lines.size()) {
    auto blocks = std::make_shared<Blocks>();
    std::shared_ptr<LogLineBlock> block;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i % LogLineBlock::size == 0) {
            block = std::make_shared<LogLineBlock>();
            blocks->blocks.push_back(block);
        }
        block->lines[i % LogLineBlock::size] = lines[i];
    }
    m_blocks = std::move(blocks);
}

SharedLine LogLines::share(std::size_t i) const {
    const std::uint64_t seq = m_seqs ? (*m_seqs)[m_first + i] : m_first + i;
    const std::uint64_t at = seq - m_blocks->base;
    const auto& block = m_blocks->blocks[static_cast<std::size_t>(at / LogLineBlock::size)];
    return SharedLine(block, &block->lines[static_cast<std::size_t>(at % LogLineBlock::size)]);
}

}  // namespace devices::logcat
