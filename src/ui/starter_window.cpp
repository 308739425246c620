#include "ui/starter_window.h"

#include "ui/app_icon.h"
#include "version.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>

StarterWindow::StarterWindow(QWidget *parent) : QMainWindow(parent) {
    setWindowIcon(QIcon(QPixmap::fromImage(draw_app_icon(64))));
    setWindowTitle(QStringLiteral("笔巢 Quillnest v") + QLatin1String(version::VERSION));
    auto *label = new QLabel(QStringLiteral("笔巢 Quillnest"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(960, 640);
}
