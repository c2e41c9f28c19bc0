#include "models/aes_encryption.h"
#include "models/logging.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    logging::install();
    QApplication application(argc, argv);
    // The key table fills in the background; the window does not wait for it.
    AESEncryption::init();
    return application.exec();
}
