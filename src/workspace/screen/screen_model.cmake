# The workspace screen's model: its state, tools, folders, chats and tabs.
