#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "store/reviews.h"

// The card a chat shows for a review round once its findings are saved: what
// it sums up, in which order, and the events its buttons and rows emit. The
// drawing follows this layout.
namespace agent {

// Theme colours the card uses; attention is the theme's warning colour.
enum class CardColour : std::uint8_t { Danger, Success, Info, Muted, Attention, Link };

struct ReviewCardData {
    store::PrReview review;
    std::vector<store::PrFinding> findings;
    // (finding key, status) before this round.
    std::vector<std::pair<std::string, std::string>> previous_statuses;
};

namespace review_card_event {
struct OpenLocation {
    std::string path;
    std::optional<std::int32_t> line;
    friend bool operator==(const OpenLocation&, const OpenLocation&) = default;
};
struct Again {
    std::int64_t review_id = 0;
    friend bool operator==(const Again&, const Again&) = default;
};
struct Findings {
    std::int64_t review_id = 0;
    friend bool operator==(const Findings&, const Findings&) = default;
};
}  // namespace review_card_event
using ReviewCardEvent =
    std::variant<review_card_event::OpenLocation, review_card_event::Again, review_card_event::Findings>;

struct CardPill {
    std::string label;
    CardColour colour = CardColour::Info;
    friend bool operator==(const CardPill&, const CardPill&) = default;
};

struct CardLocation {
    // The path's last part, with ":" and the line when there is one.
    std::string text;
    ReviewCardEvent on_click;
};

struct CardFindingRow {
    std::string element_id;
    // "{label} {severity}" in the severity's colour.
    std::string head;
    CardColour head_colour = CardColour::Muted;
    std::string title;
    std::vector<CardPill> chips;
    std::optional<CardLocation> location;
};

struct CardButton {
    std::string label;
    std::string element_id;
    std::optional<std::string> tooltip;
    ReviewCardEvent on_click;
};

struct ReviewCardLayout {
    std::string title;
    CardPill verdict;
    std::string status_line;
    std::optional<std::string> summary;
    std::vector<CardFindingRow> rows;
    // "and {} more" when more than six findings are open.
    std::optional<std::string> more;
    std::vector<CardButton> buttons;
};

struct ReviewCounts {
    std::vector<const store::PrFinding*> open;
    std::size_t new_open = 0;
    std::size_t fixed = 0;
};
ReviewCounts review_counts(const ReviewCardData& data);

// One row per given open finding.
std::vector<CardFindingRow> finding_rows(const std::vector<const store::PrFinding*>& open, const ReviewCardData& data);
ReviewCardLayout review_card_layout(const ReviewCardData& data);

// The card of one review round in a chat's transcript; without data it shows nothing.
class ReviewCard {
public:
    explicit ReviewCard(std::int64_t review_id, std::optional<ReviewCardData> data = std::nullopt)
        : m_review_id(review_id), m_data(std::move(data)) {}

    std::int64_t review_id() const { return m_review_id; }
    const std::optional<ReviewCardData>& data() const { return m_data; }
    void set_data(std::optional<ReviewCardData> data) { m_data = std::move(data); }
    std::optional<ReviewCardLayout> layout() const;

private:
    std::int64_t m_review_id;
    std::optional<ReviewCardData> m_data;
};

}  // namespace agent
