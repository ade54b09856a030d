// Entry point of the fenwix converter.
int main()
{
    return 0;
}
