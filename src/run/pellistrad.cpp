// Entry point; the run control is built on the core library.
int main() { return 0; }
