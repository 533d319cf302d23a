// Start-up: the TAVRO procedure.
int main() { return 0; }
