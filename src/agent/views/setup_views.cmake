# The agents page, the tools page, the MCP server form, the set-up view and
# the welcome agent list.
