#pragma once

// Filling in an agent's form: the user's picks and texts, when the form may
// be submitted, the content object sent to the agent and the label the chat
// shows for the answer.

#include <cstddef>
#include <string>
#include <string_view>

#include "agent/records/agent_form.h"
#include "base/json.h"

namespace agent::form {

// A choice field's pick replaces the one before; a multiple-choice field's
// pick adds or removes the option. Other fields and indexes out of range
// change nothing.
void toggle(AgentForm& form, std::size_t field, std::size_t option);
// The field's text, trimmed of white space.
void set_text(AgentForm& form, std::size_t field, std::string_view text);
// Every choice field (and every required field) has a pick or a text.
bool is_complete(const AgentForm& form);
// The answer, by field name, in field order.
base::Json content(const AgentForm& form);
// The picked labels and the typed text of one field, joined by ", ".
std::string field_summary(const AgentForm& form, std::size_t field);
// The fields' summaries joined by " · ".
std::string summary(const AgentForm& form);
// A single choice field answers with one pick, so it has no submit button.
bool submits_on_pick(const AgentForm& form);

}  // namespace agent::form
