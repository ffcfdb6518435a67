# Overlays and containers: menus, popovers, dialogs, notifications, tooltips,
# tabs and resizable panels.
