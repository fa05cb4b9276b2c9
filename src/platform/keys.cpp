// UNBUILT: placeholder. Replace it whole.
