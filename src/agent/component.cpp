// The agent component is declared with this file; each of its areas
// (connection, context, thread, hub, panel) lists its own sources in its
// .cmake file beside it.
