#include "app/quelp_main.h"

#include "platform/console.h"

int quelp_main(int, char**) {
    con_puts("QUELP\r\n");
    return 0;
}
