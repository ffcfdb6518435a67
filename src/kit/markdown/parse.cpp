#include "kit/markdown/parse.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <ostream>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <fmt/format.h>

#include "base/assert.h"
#include "kit/markdown/line_end.h"
#include "kit/markdown/nesting.h"
#include "kit/markdown/plain_text.h"
#include "lazy_libs/library.h"
#include "platform/thread_time.h"

namespace kit::markdown {

std::string_view error_domain(MarkdownErrorKind) { return "kit::markdown"; }

void Literal::resize(std::size_t size) {
    if (Span* span = std::get_if<Span>(&m_value)) {
        if (size <= span->size) {
            span->size = size;
            return;
        }
        m_value = std::string(view());
    }
    std::get<std::string>(m_value).resize(size);
}

Literal& Literal::operator+=(const Literal& next) {
    Span* span = std::get_if<Span>(&m_value);
    const Span* after = std::get_if<Span>(&next.m_value);
    if (span && after && after->source == span->source && after->at == span->at + span->size) {
        span->size += after->size;
        return *this;
    }
    std::string joined;
    joined.reserve(size() + next.size());
    joined.append(view());
    joined.append(next.view());
    m_value = std::move(joined);
    return *this;
}

std::ostream& operator<<(std::ostream& out, const Literal& literal) { return out << literal.view(); }

std::string code_language(const Block& block) {
    const std::string& info = block.info;
    std::size_t start = 0;
    while (start < info.size() && (info[start] == ' ' || info[start] == '\t')) ++start;
    std::size_t end = start;
    while (end < info.size() && info[end] != ' ' && info[end] != '\t') ++end;
    return info.substr(start, end - start);
}

namespace {

void shift_inline(Inline& node, std::size_t by) {
    node.source.start += by;
    node.source.end += by;
    for (Inline& child : node.children) shift_inline(child, by);
}

}  // namespace

void shift_sources(Block& block, std::size_t by) {
    block.source.start += by;
    block.source.end += by;
    for (Inline& node : block.inlines) shift_inline(node, by);
    for (Block& child : block.children) shift_sources(child, by);
    for (FoldedRows& group : block.folded) {
        group.lines.start += by;
        group.lines.end += by;
    }
}

std::size_t table_row_count(const Block& table) {
    return table.children.size() + table.folded.size() * table_group_rows;
}

const Block* held_row(const Block& table, std::size_t row) {
    const std::size_t folded_end = (table.folded.size() + 1) * table_group_rows;
    if (row >= table_group_rows && row < folded_end) return nullptr;
    const std::size_t index = row < table_group_rows ? row : row - table.folded.size() * table_group_rows;
    return index < table.children.size() ? &table.children[index] : nullptr;
}

// ----- The shape check, before the library sees the text

NestingLimits shape_limits(const Limits& limits) {
    // The one line scan of the nesting estimate, with this parse's limits;
    // emphasis is left to the budget and the tree's depth.
    constexpr auto most = std::size_t(std::numeric_limits<int>::max());
    return NestingLimits{.max_container_depth = limits.max_depth,
                         .max_open_brackets = int(std::min(limits.max_open_brackets, most)),
                         .max_delimiter_tally = std::numeric_limits<int>::max()};
}

namespace {

base::Result<void> check_size(std::string_view text, const Limits& limits) {
    if (text.size() > limits.max_bytes)
        return base::fail(MarkdownErrorKind::TooLarge,
                          fmt::format("The text is {} bytes long, more than the {} bytes that are read as Markdown.",
                                      text.size(), limits.max_bytes));
    return {};
}

base::Error too_many_containers(int count, const Limits& limits) {
    return base::Error(MarkdownErrorKind::TooDeep,
                       fmt::format("A line opens {} containers, more than the {} that are read as Markdown.", count,
                                   limits.max_depth));
}

base::Result<void> check_shape(std::string_view text, const Limits& limits) {
    QM_TRY(check_size(text, limits));
    const std::optional<NestingExcess> excess = nesting_excess(text, shape_limits(limits));
    if (!excess) return {};
    if (excess->kind == NestingExcess::Kind::Containers)
        return std::unexpected(too_many_containers(excess->count, limits));
    return base::fail(MarkdownErrorKind::TooDeep,
                      fmt::format("A paragraph leaves more than {} square brackets open, more than are read as "
                                  "Markdown.",
                                  limits.max_open_brackets));
}

// A stretch the estimate read already: only what a start inside a line can
// make anew, the containers its first line opens.
base::Result<void> check_read_shape(std::string_view text, const Limits& limits) {
    QM_TRY(check_size(text, limits));
    std::string_view line = text.substr(0, std::min(text.size(), find_line_end(text)));
    // The library skips a byte-order mark before the first line, as the
    // estimate does.
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    const int depth = container_depth(line);
    if (depth > shape_limits(limits).max_container_depth) return std::unexpected(too_many_containers(depth, limits));
    return {};
}

// ----- The parser's allocations, under a budget
//
// The library takes an allocator without a context, so the budget of the
// parse running on this thread is a thread-local. Every block carries a
// header that links it into the budget's list: after a parse the whole list
// is freed at once, and after an escape nothing the library allocated is
// lost.

struct alignas(16) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    std::size_t size;
};

struct Budget {
    std::size_t limit = 0;
    std::size_t used = 0;
    // On the parsing thread's own processor clock.
    std::chrono::nanoseconds deadline{};
    unsigned calls = 0;
    // Escapes are taken only while the library runs inside `run_guarded`;
    // reading the tree afterwards allocates too, and must not jump.
    bool armed = false;
    bool over_memory = false;
    bool over_time = false;
    std::jmp_buf* escape = nullptr;
    BlockHeader list{&list, &list, 0};
};

thread_local Budget* t_budget = nullptr;

[[noreturn]] void escape_parse() { std::longjmp(*t_budget->escape, 1); }

void charge(std::size_t bytes) {
    Budget& budget = *t_budget;
    if (!budget.armed) return;
    if (bytes > budget.limit || budget.used > budget.limit - bytes) {
        budget.over_memory = true;
        escape_parse();
    }
    // The thread's clock is a system call of about a microsecond: read on
    // every allocation it would cost more than the parse.
    if ((budget.calls++ & 255U) == 0 && platform::thread_cpu_time() >= budget.deadline) {
        budget.over_time = true;
        escape_parse();
    }
}

void link_block(BlockHeader* header) {
    BlockHeader& list = t_budget->list;
    header->prev = &list;
    header->next = list.next;
    list.next->prev = header;
    list.next = header;
}

void* out_of_memory() {
    if (t_budget->armed) {
        t_budget->over_memory = true;
        escape_parse();
    }
    // Outside the parse the library's own allocator would abort as well.
    std::abort();
}

void* budget_calloc(std::size_t count, std::size_t size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > SIZE_MAX - sizeof(BlockHeader)) return out_of_memory();
    charge(bytes);
    auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + bytes));
    if (header == nullptr) return out_of_memory();
    header->size = bytes;
    link_block(header);
    t_budget->used += bytes;
    return header + 1;
}

void* budget_realloc(void* data, std::size_t size) {
    if (data == nullptr) return budget_calloc(1, size);
    if (size > SIZE_MAX - sizeof(BlockHeader)) return out_of_memory();
    auto* header = static_cast<BlockHeader*>(data) - 1;
    const std::size_t old_size = header->size;
    if (size > old_size) charge(size - old_size);
    BlockHeader* prev = header->prev;
    BlockHeader* next = header->next;
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
    if (moved == nullptr) return out_of_memory();
    prev->next = moved;
    next->prev = moved;
    moved->size = size;
    t_budget->used = t_budget->used - old_size + size;
    return moved + 1;
}

void budget_free(void* data) {
    if (data == nullptr) return;
    auto* header = static_cast<BlockHeader*>(data) - 1;
    header->prev->next = header->next;
    header->next->prev = header->prev;
    t_budget->used -= header->size;
    std::free(header);
}

cmark_mem budget_mem{budget_calloc, budget_realloc, budget_free};

// Installs a budget for one parse on this thread and frees whatever the
// library left in it when the parse is over.
class BudgetScope {
public:
    BudgetScope(std::size_t text_size, const Limits& limits) : m_outer(t_budget) {
        m_budget.limit = limits.max_memory != 0 ? limits.max_memory : (std::size_t{64} << 20) + 64 * text_size;
        // Processor time, not wall time: a text that parses alone parses as
        // well while the machine is busy.
        const std::chrono::nanoseconds now = platform::thread_cpu_time();
        m_budget.deadline = limits.max_time > std::chrono::nanoseconds::max() - now ? std::chrono::nanoseconds::max()
                                                                                    : now + limits.max_time;
        t_budget = &m_budget;
    }
    ~BudgetScope() {
        BlockHeader* block = m_budget.list.next;
        while (block != &m_budget.list) {
            BlockHeader* next = block->next;
            std::free(block);
            block = next;
        }
        t_budget = m_outer;
    }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
    Budget& budget() { return m_budget; }

private:
    Budget m_budget;
    Budget* m_outer;
};

// ----- Running the library

void register_extensions() {
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

// What one run needs and gives. Plain data only: an escape jumps over the
// frames that use it, so nothing here may need a destructor.
struct Run {
    const char* text = nullptr;
    std::size_t size = 0;
    int options = CMARK_OPT_DEFAULT;
    bool html = false;
    cmark_syntax_extension* extensions[5] = {};
    cmark_node* root = nullptr;
    cmark_parser* parser = nullptr;
    char* html_out = nullptr;
};

cmark_node* next_skipping_children(cmark_node* node, cmark_node* root) {
    while (node != nullptr && node != root) {
        if (cmark_node* next = cmark_node_next(node)) return next;
        node = cmark_node_parent(node);
    }
    return nullptr;
}

// Raw HTML in a copied text shows as text: each HTML node becomes a text
// node (a paragraph holding one, for a block) with the same characters.
void escape_raw_html(cmark_node* root) {
    cmark_node* node = cmark_node_first_child(root);
    while (node != nullptr) {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE) {
            std::size_t length = 0;
            const char* literal = cmark_node_get_literal(node);
            if (literal != nullptr) length = std::strlen(literal);
            if (type == CMARK_NODE_HTML_BLOCK)
                while (length > 0 && (literal[length - 1] == '\n' || literal[length - 1] == '\r')) --length;
            cmark_node* text = cmark_node_new_with_mem(CMARK_NODE_TEXT, &budget_mem);
            // The literal setter copies a NUL-ended text; cut it in a copy.
            char* copy = static_cast<char*>(budget_calloc(1, length + 1));
            if (length > 0) std::memcpy(copy, literal, length);
            cmark_node_set_literal(text, copy);
            budget_free(copy);
            cmark_node* replacement = text;
            if (type == CMARK_NODE_HTML_BLOCK) {
                replacement = cmark_node_new_with_mem(CMARK_NODE_PARAGRAPH, &budget_mem);
                cmark_node_append_child(replacement, text);
            }
            cmark_node_replace(node, replacement);
            cmark_node_free(node);
            node = next_skipping_children(replacement, root);
            continue;
        }
        cmark_node* child = cmark_node_first_child(node);
        node = child != nullptr ? child : next_skipping_children(node, root);
    }
}

void run_library(Run& run) {
    run.parser = cmark_parser_new_with_mem(run.options, &budget_mem);
    for (cmark_syntax_extension* extension : run.extensions)
        if (extension != nullptr) cmark_parser_attach_syntax_extension(run.parser, extension);
    cmark_parser_feed(run.parser, run.text, run.size);
    run.root = cmark_parser_finish(run.parser);
    if (run.html) {
        escape_raw_html(run.root);
        run.html_out = cmark_render_html_with_mem(run.root, run.options, cmark_parser_get_syntax_extensions(run.parser),
                                                  &budget_mem);
    }
}

// True when the library finished; false when the budget stopped it.
bool run_guarded(Budget& budget, Run& run) {
    std::jmp_buf escape;
    budget.escape = &escape;
    budget.armed = true;
    if (setjmp(escape) != 0) {
        budget.armed = false;
        return false;
    }
    run_library(run);
    budget.armed = false;
    return true;
}

enum class Flavour { View, Trial, Html };

base::Result<void> run_parser(std::string_view text, const Limits& limits, Flavour flavour, Budget& budget, Run& run,
                              const ShapeRead* read = nullptr) {
    QM_TRY(lazy_libs::load(lazy_libs::Library::Markdown));
    if (read != nullptr && read->covers(text, limits)) {
        QM_TRY(check_read_shape(text, limits));
    } else {
        QM_TRY(check_shape(text, limits));
    }
    register_extensions();
    run.text = text.data();
    run.size = text.size();
    run.html = flavour == Flavour::Html;
    if (flavour != Flavour::View) run.options |= CMARK_OPT_FOOTNOTES;
    // Without it the library loses count of lines inside a code span or raw
    // HTML that crosses a line end, and places every node after it wrongly.
    if (flavour == Flavour::View) run.options |= CMARK_OPT_SOURCEPOS;
    const char* names[] = {"table", "strikethrough", "autolink", "tasklist", "tagfilter"};
    const std::size_t used = flavour == Flavour::Html ? 5 : 4;
    for (std::size_t i = 0; i < used; ++i) {
        run.extensions[i] = cmark_find_syntax_extension(names[i]);
        if (!QM_ASSERT(run.extensions[i] != nullptr))
            return base::fail(fmt::format("The Markdown extension \"{}\" is missing.", names[i]));
    }
    if (!run_guarded(budget, run)) {
        if (budget.over_time)
            return base::fail(
                MarkdownErrorKind::OverBudget,
                fmt::format("Reading the text as Markdown took longer than {} ms.",
                            std::chrono::duration_cast<std::chrono::milliseconds>(limits.max_time).count()));
        return base::fail(
            MarkdownErrorKind::OverBudget,
            fmt::format("Reading the text as Markdown needed more than {} bytes of memory.", budget.limit));
    }
    return {};
}

base::Error too_deep(int limit) {
    return base::Error(MarkdownErrorKind::TooDeep,
                       fmt::format("The text nests deeper than the {} levels that are read as Markdown.", limit));
}

// ----- Our tree from the library's

class Converter {
public:
    Converter(std::string_view text, int max_depth, LineEnds line_ends)
        : m_text(text), m_max_depth(max_depth), m_line_ends(line_ends) {
        std::size_t at = 0;
        // The library skips a byte-order mark before its first line.
        if (text.starts_with("\xEF\xBB\xBF")) at = 3;
        m_lines.push_back(at);
        while (at < text.size()) {
            const char c = text[at++];
            if (c == '\r' && at < text.size() && text[at] == '\n') ++at;
            if (c == '\r' || c == '\n') m_lines.push_back(at);
        }
        m_tasklist = cmark_find_syntax_extension("tasklist");
    }

    bool blocks(cmark_node* parent, int depth, std::vector<Block>& out) {
        std::size_t previous_end = cmark_node_get_start_line(parent) < 1 ? 0 : range(parent).start;
        bool left_over = false;
        for (cmark_node* node = cmark_node_first_child(parent); node != nullptr; node = cmark_node_next(node)) {
            if (depth > m_max_depth) return false;
            Block block;
            // The paragraph left over when a table takes its last line has no
            // position of its own, and its nodes' lines count from none: it
            // starts where the paragraph did, which the library gives the
            // table, and its nodes stand as they would in a paragraph there.
            cmark_node* next = cmark_node_next(node);
            const bool starts_table = cmark_node_get_start_line(node) < 1 &&
                                      cmark_node_get_type(node) == CMARK_NODE_PARAGRAPH && next != nullptr &&
                                      is(next, "table") && cmark_node_get_start_line(next) >= 1;
            if (starts_table)
                m_left_over =
                    LeftOver{cmark_node_get_start_line(next), cmark_node_get_start_column(next), range(next).start};
            const bool converted = convert_block(node, depth, block);
            m_left_over.reset();
            if (!converted) return false;
            if (block.kind == BlockKind::Table) repair_table(block, node);
            if (starts_table) {
                block.source = {range(next).start, range(next).start};
            } else if (cmark_node_get_start_line(node) < 1) {
                // Any other block without a start starts on the first line
                // with text after the block before it.
                std::size_t start = previous_end;
                while (start < m_text.size() && is_space(m_text[start])) ++start;
                block.source = {start, std::max(start, block.source.end)};
            }
            previous_end = block.source.end;
            // The left-over paragraph's end is known once its table is.
            if (!starts_table) clamp_inlines(block.inlines, block.source);
            // A table made of a paragraph's last line leaves the paragraph
            // ending where it starts; it ends on the line before the table.
            if (block.kind == BlockKind::Table && left_over) {
                Block& paragraph = out.back();
                std::size_t end = line_start(block.source.start);
                if (end > 0 && m_text[end - 1] == '\n') --end;
                if (end > 0 && m_text[end - 1] == '\r') --end;
                paragraph.source.end = std::max(paragraph.source.start, end);
                clamp_inlines(paragraph.inlines, paragraph.source);
            }
            left_over = starts_table;
            out.push_back(std::move(block));
        }
        return true;
    }

private:
    std::size_t offset(int line, int column) const {
        if (line < 1) return 0;
        const std::size_t index = std::min(std::size_t(line - 1), m_lines.size() - 1);
        return std::min(m_text.size(), m_lines[index] + std::size_t(std::max(column, 0)));
    }
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    std::size_t line_start(std::size_t at) const {
        auto it = std::upper_bound(m_lines.begin(), m_lines.end(), at);
        return it == m_lines.begin() ? 0 : *(it - 1);
    }
    // Where the library gives no position (line breaks), an empty range
    // where the node stands: after its previous sibling, or at the start of
    // its parent.
    SourceRange range(cmark_node* node, std::size_t fallback) const {
        if (cmark_node_get_start_line(node) < 1) return {fallback, fallback};
        return range(node);
    }
    SourceRange range(cmark_node* node) const {
        const std::size_t start = offset(cmark_node_get_start_line(node), cmark_node_get_start_column(node) - 1);
        const std::size_t end = offset(cmark_node_get_end_line(node), cmark_node_get_end_column(node));
        return {start, std::max(start, end)};
    }
    // A body row of a table, or one of its cells, within its own line. The
    // library counts their columns from the table's, which is where the
    // paragraph it was made of started: past a task's box, or where a
    // container's later lines hold less, that may be past the line's end.
    SourceRange on_its_line(cmark_node* node) const {
        const int line = cmark_node_get_start_line(node);
        if (line < 1 || std::size_t(line) > m_lines.size()) return range(node);
        const std::size_t begin = m_lines[std::size_t(line) - 1];
        std::size_t end = begin;
        while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r') ++end;
        const std::size_t start = std::clamp(offset(line, cmark_node_get_start_column(node) - 1), begin, end);
        const std::size_t stop =
            std::clamp(offset(cmark_node_get_end_line(node), cmark_node_get_end_column(node)), start, end);
        return {start, stop};
    }
    static std::string text_of(const char* s) { return s != nullptr ? std::string(s) : std::string(); }
    static bool ends_before_start(cmark_node* node) {
        const int start_line = cmark_node_get_start_line(node);
        const int end_line = cmark_node_get_end_line(node);
        return start_line >= 1 &&
               (end_line < start_line ||
                (end_line == start_line && cmark_node_get_end_column(node) < cmark_node_get_start_column(node)));
    }
    // Where a text node's literal ends, read from `start` in the text as
    // written, a backslash escape standing for its character; `start` when
    // it does not read so (an entity).
    std::size_t written_end(std::size_t start, std::string_view literal) const {
        std::size_t at = start;
        for (const char c : literal) {
            if (at < m_text.size() && m_text[at] == c) {
                ++at;
            } else if (at + 1 < m_text.size() && m_text[at] == '\\' && m_text[at + 1] == c) {
                at += 2;
            } else {
                return start;
            }
        }
        return at;
    }
    static bool is(cmark_node* node, const char* type) {
        const char* name = cmark_node_get_type_string(node);
        return name != nullptr && std::strcmp(name, type) == 0;
    }

    bool convert_block(cmark_node* node, int depth, Block& block) {
        block.source = range(node);
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_PARAGRAPH:
                block.kind = BlockKind::Paragraph;
                return inlines(node, depth + 1, block.inlines);
            case CMARK_NODE_HEADING:
                block.kind = BlockKind::Heading;
                block.level = cmark_node_get_heading_level(node);
                return inlines(node, depth + 1, block.inlines);
            case CMARK_NODE_THEMATIC_BREAK:
                block.kind = BlockKind::ThematicBreak;
                return true;
            case CMARK_NODE_BLOCK_QUOTE:
                block.kind = BlockKind::BlockQuote;
                return blocks(node, depth + 1, block.children);
            case CMARK_NODE_LIST:
                block.kind = BlockKind::List;
                block.list =
                    cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? ListKind::Ordered : ListKind::Bullet;
                block.start = block.list == ListKind::Ordered ? cmark_node_get_list_start(node) : 1;
                block.tight = cmark_node_get_list_tight(node) != 0;
                return blocks(node, depth + 1, block.children);
            case CMARK_NODE_ITEM:
                block.kind = BlockKind::Item;
                if (m_tasklist != nullptr && cmark_node_get_syntax_extension(node) == m_tasklist)
                    block.task =
                        box_checked(block.source.start).value_or(cmark_gfm_extensions_get_tasklist_item_checked(node));
                return blocks(node, depth + 1, block.children);
            case CMARK_NODE_CODE_BLOCK:
                block.kind = BlockKind::CodeBlock;
                {
                    int length = 0;
                    int offset = 0;
                    char character = 0;
                    block.fenced = cmark_node_get_fenced(node, &length, &offset, &character) != 0;
                }
                block.info = text_of(cmark_node_get_fence_info(node));
                block.literal = text_of(cmark_node_get_literal(node));
                return true;
            case CMARK_NODE_HTML_BLOCK:
                block.kind = BlockKind::Html;
                block.literal = text_of(cmark_node_get_literal(node));
                return true;
            default:
                break;
        }
        if (is(node, "table")) {
            block.kind = BlockKind::Table;
            const uint16_t columns = cmark_gfm_extensions_get_table_columns(node);
            const uint8_t* align = cmark_gfm_extensions_get_table_alignments(node);
            for (uint16_t i = 0; i < columns; ++i) {
                const uint8_t a = align != nullptr ? align[i] : 0;
                block.align.push_back(a == 'l'   ? TableAlign::Left
                                      : a == 'c' ? TableAlign::Center
                                      : a == 'r' ? TableAlign::Right
                                                 : TableAlign::None);
            }
            return blocks(node, depth + 1, block.children);
        }
        if (is(node, "table_header") || is(node, "table_row")) {
            block.kind = BlockKind::TableRow;
            block.header = cmark_gfm_extensions_get_table_row_is_header(node) != 0;
            if (!block.header) block.source = on_its_line(node);
            return blocks(node, depth + 1, block.children);
        }
        if (is(node, "table_cell")) {
            block.kind = BlockKind::TableCell;
            if (cmark_gfm_extensions_get_table_row_is_header(cmark_node_parent(node)) == 0)
                block.source = on_its_line(node);
            return inlines(node, depth + 1, block.inlines);
        }
        // Anything else (footnote definitions when enabled) shows its inline
        // content as a paragraph, so no text is lost.
        block.kind = BlockKind::Paragraph;
        return inlines(node, depth + 1, block.inlines);
    }

    // The library's positions of inline nodes are not always right; one
    // that falls outside its parent becomes an empty range after the node
    // before it, so that it does not depend on where the parse started.
    static void clamp_inlines(std::vector<Inline>& nodes, SourceRange parent) {
        std::size_t previous_end = parent.start;
        for (Inline& node : nodes) {
            if (node.source.start < parent.start || node.source.end > parent.end || node.source.start < previous_end)
                node.source = {previous_end, previous_end};
            clamp_inlines(node.children, node.source);
            previous_end = node.source.end;
        }
    }

    // A table taken from a paragraph's last line starts, by the library's
    // count, where the paragraph did. Its head is the line above its
    // delimiter row, which is the line above its first body row, or its
    // last line when it has none (by the library's count of lines: the
    // columns it gives a row may run past its line).
    void repair_table(Block& table, cmark_node* node) {
        cmark_node* head_row = cmark_node_first_child(node);
        cmark_node* body_row = head_row != nullptr ? cmark_node_next(head_row) : nullptr;
        const int delimiter =
            body_row != nullptr ? cmark_node_get_start_line(body_row) - 1 : cmark_node_get_end_line(node);
        // The lines are counted from 1.
        if (delimiter < 2 || std::size_t(delimiter) > m_lines.size()) return;
        const std::size_t previous = m_lines[std::size_t(delimiter) - 2];
        std::size_t start = previous;
        while (start < m_text.size() && (m_text[start] == ' ' || m_text[start] == '\t')) ++start;
        if (start <= table.source.start) return;
        table.source.start = start;
        if (table.children.empty()) return;
        Block& head = table.children.front();
        // The head's line counts its bytes from the paragraph's text, in
        // which a CRLF line end is one byte: it falls short by one for each.
        std::size_t line_end = start;
        while (line_end < m_text.size() && m_text[line_end] != '\n' && m_text[line_end] != '\r') ++line_end;
        if (head.source.end < line_end) shift_sources(head, line_end - head.source.end);
        // Shifted so, the head's first node stands where it is written; the
        // head starts there, or at a pipe before it: not on the markers of
        // the containers it is in.
        if (!head.children.empty() && !head.children.front().inlines.empty()) {
            const std::size_t node = head.children.front().inlines.front().source.start;
            std::size_t before = node;
            while (before > start && (m_text[before - 1] == ' ' || m_text[before - 1] == '\t')) --before;
            if (node >= start && node < line_end)
                start = before > start && m_text[before - 1] == '|' ? before - 1 : node;
            table.source.start = start;
        }
        head.source.start = start;
        head.source.end = std::max(head.source.end, start);
        if (head.children.empty()) return;
        std::size_t cell = start;
        // As the library counts a cell: from after its pipe.
        if (cell < m_text.size() && m_text[cell] == '|') ++cell;
        Block& first = head.children.front();
        first.source.start = std::min(cell, first.source.end);
    }

    // Whether a task item's box, after its marker at `marker`, is checked.
    // The library tells a box checked when "[x]" stands anywhere on the
    // item's first line, so "- [ ] then [x]" would show done, and an item
    // would change as its first line is written.
    std::optional<bool> box_checked(std::size_t marker) const {
        std::size_t at = marker;
        const auto digit = [&](std::size_t i) { return i < m_text.size() && m_text[i] >= '0' && m_text[i] <= '9'; };
        if (digit(at)) {
            while (digit(at)) ++at;
            if (at >= m_text.size() || (m_text[at] != '.' && m_text[at] != ')')) return std::nullopt;
            ++at;
        } else if (at < m_text.size() && (m_text[at] == '-' || m_text[at] == '*' || m_text[at] == '+')) {
            ++at;
        } else {
            return std::nullopt;
        }
        while (at < m_text.size() && (m_text[at] == ' ' || m_text[at] == '\t')) ++at;
        if (at + 2 >= m_text.size() || m_text[at] != '[' || m_text[at + 2] != ']') return std::nullopt;
        return m_text[at + 1] == 'x' || m_text[at + 1] == 'X';
    }

    // Where an inline node stands: in a left-over paragraph, its lines
    // count from the paragraph's first (0) and its columns from before it,
    // and a node at 0:0-0:0 has no place but where it is a first byte.
    SourceRange inline_range(cmark_node* node, std::size_t fallback) const {
        if (!m_left_over) return range(node, fallback);
        const int start_line = cmark_node_get_start_line(node);
        const int start_column = cmark_node_get_start_column(node);
        const int end_line = cmark_node_get_end_line(node);
        const int end_column = cmark_node_get_end_column(node);
        const cmark_node_type type = cmark_node_get_type(node);
        const char* literal = cmark_node_get_literal(node);
        const bool first_byte = type == CMARK_NODE_TEXT && literal != nullptr && std::strlen(literal) == 1;
        if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK ||
            (start_line == 0 && start_column == 0 && end_line == 0 && end_column == 0 && !first_byte))
            return {fallback, fallback};
        const std::size_t start = offset(m_left_over->line + start_line, m_left_over->column + start_column - 1);
        const std::size_t end = offset(m_left_over->line + end_line, m_left_over->column + end_column);
        return {start, std::max(start, end)};
    }

    bool inlines(cmark_node* parent, int depth, std::vector<Inline>& out) {
        const SourceRange within = !m_left_over ? range(parent)
                                   : cmark_node_get_type(parent) == CMARK_NODE_PARAGRAPH
                                       ? SourceRange{m_left_over->start, m_text.size()}
                                       : inline_range(parent, m_left_over->start);
        std::size_t previous_end = within.start;
        for (cmark_node* node = cmark_node_first_child(parent); node != nullptr; node = cmark_node_next(node)) {
            if (depth > m_max_depth) return false;
            Inline item;
            item.source = inline_range(node, previous_end);
            previous_end = item.source.end;
            bool container = false;
            switch (cmark_node_get_type(node)) {
                case CMARK_NODE_TEXT:
                    item.kind = InlineKind::Text;
                    item.text = text_of(cmark_node_get_literal(node));
                    // A run of "~" that the strikethrough did not take is
                    // given no end, and a backtick run that opens no code
                    // span an end past its own: a text node joined with
                    // either ends, by the library's count, before it starts
                    // or past its parent. It ends where its text does as
                    // written; otherwise where it stands would depend on
                    // where the parse began.
                    if (ends_before_start(node) || item.source.end > within.end)
                        item.source.end = written_end(item.source.start, item.text);
                    break;
                case CMARK_NODE_SOFTBREAK:
                    item.kind = m_line_ends == LineEnds::Break ? InlineKind::LineBreak : InlineKind::SoftBreak;
                    break;
                case CMARK_NODE_LINEBREAK:
                    item.kind = InlineKind::LineBreak;
                    break;
                case CMARK_NODE_CODE:
                    item.kind = InlineKind::Code;
                    item.text = text_of(cmark_node_get_literal(node));
                    break;
                case CMARK_NODE_HTML_INLINE:
                    item.kind = InlineKind::Html;
                    item.text = text_of(cmark_node_get_literal(node));
                    break;
                case CMARK_NODE_EMPH:
                    item.kind = InlineKind::Emphasis;
                    container = true;
                    break;
                case CMARK_NODE_STRONG:
                    item.kind = InlineKind::Strong;
                    container = true;
                    break;
                case CMARK_NODE_LINK:
                case CMARK_NODE_IMAGE:
                    item.kind = cmark_node_get_type(node) == CMARK_NODE_LINK ? InlineKind::Link : InlineKind::Image;
                    item.url = text_of(cmark_node_get_url(node));
                    item.title = text_of(cmark_node_get_title(node));
                    container = true;
                    break;
                default:
                    if (is(node, "strikethrough")) {
                        item.kind = InlineKind::Strikethrough;
                        container = true;
                    } else {
                        // Footnote references and the like keep their text.
                        item.kind = InlineKind::Text;
                        item.text = text_of(cmark_node_get_literal(node));
                    }
                    break;
            }
            if (container && !inlines(node, depth + 1, item.children)) return false;
            out.push_back(std::move(item));
        }
        return true;
    }

    std::string_view m_text;
    int m_max_depth;
    LineEnds m_line_ends;
    std::vector<std::size_t> m_lines;
    cmark_syntax_extension* m_tasklist = nullptr;
    // While a left-over paragraph is converted: where the paragraph it was
    // part of starts, by the library's line and column and in the text.
    struct LeftOver {
        int line = 0;
        int column = 0;
        std::size_t start = 0;
    };
    std::optional<LeftOver> m_left_over;
};

// The depth of the library's tree, walked without recursion.
int tree_depth(cmark_node* root) {
    int depth = 0;
    int deepest = 0;
    cmark_node* node = cmark_node_first_child(root);
    if (node != nullptr) depth = 1;
    while (node != nullptr) {
        deepest = std::max(deepest, depth);
        if (cmark_node* child = cmark_node_first_child(node)) {
            node = child;
            ++depth;
            continue;
        }
        while (node != nullptr && node != root && cmark_node_next(node) == nullptr) {
            node = cmark_node_parent(node);
            --depth;
        }
        if (node == nullptr || node == root) break;
        node = cmark_node_next(node);
    }
    return deepest;
}

}  // namespace

base::Result<void> trial_parse(std::string_view text, const Limits& limits) {
    BudgetScope scope(text.size(), limits);
    Run run;
    QM_TRY(run_parser(text, limits, Flavour::Trial, scope.budget(), run));
    if (tree_depth(run.root) > limits.max_depth) return std::unexpected(too_deep(limits.max_depth));
    return {};
}

namespace {

base::Result<Document> parse_view(std::string_view text, const Limits& limits, LineEnds line_ends,
                                  const ShapeRead* read) {
    BudgetScope scope(text.size(), limits);
    Run run;
    QM_TRY(run_parser(text, limits, Flavour::View, scope.budget(), run, read));
    Document document;
    Converter converter(text, limits.max_depth, line_ends);
    if (!converter.blocks(run.root, 1, document.blocks)) return std::unexpected(too_deep(limits.max_depth));
    return document;
}

}  // namespace

base::Result<Document> parse(std::string_view text, const Limits& limits, LineEnds line_ends) {
    return parse_view(text, limits, line_ends, nullptr);
}

std::optional<ShapeRead> ShapeRead::of(const NestingScan& scan, std::string_view text) {
    if (scan.read() != text.size() || scan.too_deep()) return std::nullopt;
    return ShapeRead(text, scan.limits());
}

bool ShapeRead::covers(std::string_view part, const Limits& limits) const {
    const NestingLimits parse = shape_limits(limits);
    if (m_limits.max_container_depth > parse.max_container_depth ||
        m_limits.max_open_brackets > parse.max_open_brackets ||
        m_limits.max_delimiter_tally > parse.max_delimiter_tally)
        return false;
    // Compared as addresses: `part` may be any text at all.
    const auto address = [](const char* at) { return reinterpret_cast<std::uintptr_t>(at); };
    const std::uintptr_t start = address(m_text.data());
    const std::uintptr_t end = start + m_text.size();
    const std::uintptr_t part_start = address(part.data());
    return part_start >= start && part_start <= end && part_start + part.size() == end;
}

base::Result<Document> parse(std::string_view text, const ShapeRead& read, const Limits& limits, LineEnds line_ends) {
    return parse_view(text, limits, line_ends, &read);
}

base::Result<std::string> to_plain(std::string_view text, const Limits& limits) {
    BudgetScope scope(text.size(), limits);
    Run run;
    QM_TRY(run_parser(text, limits, Flavour::Trial, scope.budget(), run));
    if (tree_depth(run.root) > limits.max_depth) return std::unexpected(too_deep(limits.max_depth));
    // Read while the budget still holds the tree; it is freed with the scope.
    return detail::plain_text_of(run.root);
}

base::Result<std::string> to_html(std::string_view text, const Limits& limits) {
    BudgetScope scope(text.size(), limits);
    Run run;
    QM_TRY(run_parser(text, limits, Flavour::Html, scope.budget(), run));
    return std::string(run.html_out != nullptr ? run.html_out : "");
}

}  // namespace kit::markdown
