#pragma once

// What a quit question calls the forms whose typed text it would lose: the
// keeper knows each form only by its settings key ("chat.unsent.12"), which
// tells the user nothing.

#include <string>
#include <vector>

namespace workspace {

// One phrase for each kind of form among `keys`, as a sentence lists what
// is lost: "the draft of a new chat", "the drafts of 2 chats", "the
// schedule form". A key of no known kind counts as "a form".
std::vector<std::string> typed_form_names(const std::vector<std::string>& keys);

}  // namespace workspace
