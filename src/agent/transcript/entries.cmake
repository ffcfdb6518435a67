# The entry views, the updates applied to a chat and the entry actions.
