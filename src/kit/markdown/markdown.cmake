# The Markdown view: parsed text drawn as elements, streamed appends.
