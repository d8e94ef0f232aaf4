#pragma once

// The section header of the plug-in's pages: 12-point white text on dark
// grey over the page's whole width.
//
// GUI thread only.

class QLabel;
class QString;
class QWidget;

QLabel *tolmarcSectionHeader(const QString &text, QWidget *parent);
