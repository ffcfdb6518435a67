# The panel's drawing: body, header, pickers, menus, cards.
