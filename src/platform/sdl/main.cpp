// UNBUILT: placeholder. Replace it whole.
int main() { return 1; }
