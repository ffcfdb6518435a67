/*
 * Checks the decision whether a stored chat is resumed in the agent, the params that open or load
 * a session, and the sentences the user reads when something goes otherwise than asked. Everything
 * here is a plain function of its arguments, so no agent process or store is needed. The sentences
 * are compared whole, so a change of wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include "agent/connection/agent_session.h"

namespace agent {
namespace {

using base::Json;

TEST(SessionResume, decision_table) {
    struct Row {
        const char* name;
        ResumeFacts facts;
        ResumeDecision decision;
    };
    // The facts are, in order: the chat is stored, its recorded session id, the agent can load
    // sessions, and the agent's row forbids resuming. Without a stored chat and a recorded id the
    // answer is NotAsked whatever the agent can do. With both, loading is tried only if the agent
    // can and its row allows it.
    const Row rows[] = {
        {"not stored", {false, "s1", true, false}, ResumeDecision::NotAsked},
        {"no recorded id", {true, std::nullopt, true, false}, ResumeDecision::NotAsked},
        {"stored, recorded, agent loads", {true, "s1", true, false}, ResumeDecision::TryLoad},
        {"agent cannot load", {true, "s1", false, false}, ResumeDecision::CannotLoad},
        {"row never resumes although the agent loads", {true, "s1", true, true}, ResumeDecision::CannotLoad},
        {"neither", {true, "s1", false, true}, ResumeDecision::CannotLoad},
        {"not stored, never resumes", {false, std::nullopt, false, true}, ResumeDecision::NotAsked},
    };
    for (const auto& row : rows) EXPECT_EQ(decide_resume(row.facts), row.decision) << row.name;
}

TEST(SessionResume, requests_and_texts) {
    Json servers = Json::array();
    // With no additional directories the key is left out altogether, while an empty server list is
    // still sent as [].
    EXPECT_EQ(base::to_json_text(session_load_params("s1", "/w", servers, {})),
              R"({"sessionId":"s1","cwd":"/w","mcpServers":[]})");
    EXPECT_EQ(base::to_json_text(session_new_params("/w", servers, {"/a", "/b"})),
              R"({"cwd":"/w","mcpServers":[],"additionalDirectories":["/a","/b"]})");
    EXPECT_EQ(new_session_id(Json::parse(R"({"sessionId":"x"})")).value(), "x");
    // An id that is a number is treated like an absent one. The reader's error becomes the second
    // half of the sentence for the user.
    auto missing = new_session_id(Json::parse(R"({"sessionId":5})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(session_start_failure(missing.error()),
              "Could not start a session: The agent did not return a session id");

    // A notice appears only when a resume was wanted and did not happen; a chat that is new or was
    // loaded says nothing.
    EXPECT_FALSE(resume_notice("Codex", ResumeOutcome::NotAsked));
    EXPECT_FALSE(resume_notice("Codex", ResumeOutcome::Loaded));
    EXPECT_EQ(
        resume_notice("Codex", ResumeOutcome::LoadFailed),
        "Codex could not open its own record of this chat, so it starts fresh here. It is given a summary of what "
        "was said, not all it knew.");
    EXPECT_EQ(
        resume_notice("Cline", ResumeOutcome::CannotLoad),
        "Cline cannot pick a chat up where it left off, so it starts fresh here. It is given a summary of what was "
        "said, not all it knew.");
    EXPECT_EQ(
        gemini_trust_notice("/w/p"),
        "Gemini takes this mode only in folders it trusts, and this one is not: /w/p\n\nIt stays in the mode it was "
        "in. To trust the folder:\n\u2022 Switch to CLI above and answer Gemini's question about the folder, then "
        "switch back to Chat.\n\u2022 Or set GEMINI_CLI_TRUST_WORKSPACE=true for Gemini CLI in Settings \u2192 "
        "Agents (it then trusts every folder opened here).");
    // The words are matched in any letter case and anywhere in the text, but only for Gemini: the
    // same words from Claude are no trust refusal.
    EXPECT_TRUE(is_gemini_trust_refusal("gemini", "Mode refused: UNTRUSTED FOLDER"));
    EXPECT_FALSE(is_gemini_trust_refusal("claude", "untrusted folder"));
    EXPECT_EQ(lost_model_notice("Codex", "GPT-4", "GPT-5"),
              "Codex no longer offers GPT-4, the model chosen for this chat. It goes on with GPT-5.");
    EXPECT_EQ(stuck_agent_notice("Codex"),
              "Codex did not stop when asked, so its process was ended. Your next message starts it again.");
    EXPECT_EQ(stopped_from_other_chat("Codex"), "Codex was stopped from another chat. Send a message to go on.");
    EXPECT_EQ(restarted_reason("Codex"), "Codex restarted.");
    EXPECT_EQ(hand_over_busy("Codex"), "Codex is still working. Stop it, or wait, then switch to its CLI.");
    EXPECT_EQ(hand_over_question("Codex"), "Codex waits for an answer. Answer it, then switch.");
    EXPECT_EQ(hand_over_queued(), "Messages are still waiting to be sent in this chat.");
    EXPECT_EQ(
        hand_over_other_chat("Codex"),
        "Codex cannot let go of this conversation while another of its chats here is at work. Wait for that chat, "
        "then switch.");
}

}  // namespace
}  // namespace agent
