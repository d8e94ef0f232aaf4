// TolmarcConfig: the configuration console.
#include "client/program/kiventry.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    // Qt WebEngine (the web browser view) shares OpenGL contexts between its
    // views; the attribute must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return runTolmarcConfig(argc, argv);
}
