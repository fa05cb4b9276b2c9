int main() { return 0; }  // UNBUILT: placeholder. Replace it whole.
