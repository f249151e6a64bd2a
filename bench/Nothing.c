/* The floor of a program's start: the C runtime alone. */
int main(void)
{
    return 0;
}
