# The composer, mentions, attachments, history lists and the panel's states.
