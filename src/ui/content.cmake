# Markdown text, rich copy, pictures and diagrams.
