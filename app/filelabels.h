// The main form's labels that describe the first track's file (or the
// recording while one runs): its length, format, rate, word length,
// channels and name. The transport, files and export controllers write and
// read them.
#pragma once

class QLabel;

struct tFileLabels {
    QLabel *time = nullptr;
    QLabel *type = nullptr;
    QLabel *rate = nullptr;
    QLabel *bits = nullptr;
    QLabel *channels = nullptr;
    QLabel *name = nullptr;
};
