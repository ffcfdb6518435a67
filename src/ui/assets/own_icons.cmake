# The program's own icon set: outline icons of the shared icon package, the
# filled mark of the code host, and the Android head drawn here.
set(qm_ui_own_icon_names
  align-center-horizontal align-center-vertical align-end-horizontal align-end-vertical align-start-horizontal
  align-start-vertical app-window arrow-down-to-line arrow-left-right asterisk baseline bell-ring binary bold
  book-open bot braces brain bring-to-front calculator calendar-clock camera chart-column check chevrons-down-up
  chevrons-left circle circle-dot circle-stop clipboard-paste clock cloud-upload code code-xml columns-2 container
  copy-plus crop crosshair database dices download droplet eraser eye-off file-archive file-code file-cog file-image
  file-lock file-plus file-spreadsheet file-terminal file-text files fingerprint-pattern flask-conical
  flip-horizontal-2 flip-vertical-2 focus fold-vertical folder-down folder-input folder-open folder-plus folders
  gauge git-branch git-compare git-compare-arrows git-pull-request globe grid-3x3 grip-vertical group hash hexagon
  highlighter house id-card image info italic key-round keyboard layers layout-grid layout-panel-top layout-template
  link list list-indent-decrease list-indent-increase list-ordered list-plus list-todo list-tree map-pin maximize-2
  message-circle-question-mark message-square messages-square mouse-pointer-2 move-horizontal move-up-right network
  orbit package paint-bucket palette pencil pin pin-off play plug pointer power presentation puzzle qr-code ratio
  rectangle-horizontal regex rotate-ccw rotate-ccw-clock rotate-cw scaling scan scissors scroll-text send-horizontal
  send-to-back server settings-2 shapes shield-check ship-wheel signature slash sliders-horizontal smartphone sparkle
  sparkles square square-pen square-stop sticker sticky-note strikethrough table tablet-smartphone terminal
  text-align-center text-align-end text-align-justify text-align-start text-wrap trash type underline undo-2 ungroup
  unlink usb video volume-2 volume-off wifi wifi-off wrench zap zoom-in zoom-out)
