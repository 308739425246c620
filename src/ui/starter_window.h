#pragma once

#include <QMainWindow>

// The first window of the program: title and version, until the library window takes its place.
class StarterWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit StarterWindow(QWidget *parent = nullptr);
};
