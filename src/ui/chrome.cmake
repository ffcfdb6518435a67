# Icons and assets, labels, links and the small widgets.
