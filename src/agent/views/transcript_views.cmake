# The read-only transcript view of an agent program's session.
