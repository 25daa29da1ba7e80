/* Quillfern skin: flat and light, one steel-blue accent.
   The window's layout is fixed, so nothing here sets a font, a size or a margin that could
   push a caption out of its control: paddings stay small and borders one pixel wide. */

QPushButton {
    color: #ffffff;
    background-color: #2f6f9f;
    border: 1px solid #255a82;
    border-radius: 4px;
    padding: 0px 4px;
}
QPushButton:hover {
    background-color: #3b83b9;
    border-color: #2f6f9f;
}
QPushButton:pressed {
    background-color: #245779;
}
/* The focus ring: two pixels, dark enough to stand out on the button and on the window. */
QPushButton:focus {
    border: 2px solid #0b1a26;
}
QPushButton:disabled {
    color: #dde6ee;
    background-color: #9bb4c8;
    border-color: #8aa5ba;
}

QTreeView {
    background-color: #ffffff;
    alternate-background-color: #f5f8fa;
    border: 1px solid #b7c3cd;
    border-radius: 3px;
    /* The selected row must stand out even while the list does not have the focus. */
    selection-background-color: #2f6f9f;
    selection-color: #ffffff;
}
QTreeView:focus {
    border-color: #2f6f9f;
}
QHeaderView {
    background-color: #e8eef3;
    border: none;
}
QHeaderView::section {
    color: #24445e;
    background-color: #e8eef3;
    border: none;
    border-right: 1px solid #c9d3db;
    border-bottom: 1px solid #b7c3cd;
    padding: 1px 6px;
}

QGroupBox {
    color: #24445e;
    border: 1px solid #b7c3cd;
    border-radius: 4px;
    margin-top: 7px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 8px;
    padding: 0px 3px;
}

QComboBox {
    color: #10273a;
    background-color: #ffffff;
    border: 1px solid #9fb0bf;
    border-radius: 3px;
    padding: 0px 6px;
}
QComboBox:hover, QComboBox:focus {
    border-color: #2f6f9f;
}
QComboBox::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: top right;
    width: 18px;
    border: none;
    border-left: 1px solid #c9d3db;
}
QComboBox::down-arrow {
    image: url(down-arrow.png);
    width: 12px;
    height: 8px;
}
QComboBox QAbstractItemView {
    background-color: #ffffff;
    border: 1px solid #9fb0bf;
    selection-background-color: #2f6f9f;
    selection-color: #ffffff;
}

QScrollBar:vertical, QScrollBar:horizontal {
    background: #eef2f5;
    border: none;
    margin: 0px;
}
QScrollBar:vertical { width: 12px; }
QScrollBar:horizontal { height: 12px; }
QScrollBar::handle:vertical, QScrollBar::handle:horizontal {
    background: #b7c3cd;
    border-radius: 4px;
    margin: 2px;
}
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::handle:hover { background: #8fa3b3; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QToolTip {
    color: #10273a;
    background-color: #fdfbe8;
    border: 1px solid #c7bd7a;
    padding: 2px;
}

/* Message boxes and other dialogs of the window lay their buttons out themselves: give them room. */
QDialogButtonBox QPushButton {
    min-width: 64px;
    padding: 3px 10px;
}
