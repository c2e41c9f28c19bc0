#pragma once

#include <QCoro/QCoroTask>

// The key table and the encrypted form of registration files.
class AESEncryption
{
public:
    // Fills the key table once at start; the program does not wait for it.
    static QCoro::Task<> init();
};
