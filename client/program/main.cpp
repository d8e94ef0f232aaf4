// TolmarcConfig: the configuration console.
#include "client/program/kiventry.h"

#include <QCoreApplication>

#include <malloc.h>

int main(int argc, char **argv)
{
    // The console rebuilds lists of thousands of items (a site's recorders)
    // in bursts: the C library would hand the freed memory back to the
    // system after each rebuild and fault it in again for the next one.
    // Up to 64 MiB stay free for reuse, and the heap grows by 16 MiB more
    // than asked at a time.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    // Qt WebEngine (the web browser view) shares OpenGL contexts between its
    // views; the attribute must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return runTolmarcConfig(argc, argv);
}
