#include "models/aes_encryption.h"

QCoro::Task<> AESEncryption::init()
{
    co_return;
}
