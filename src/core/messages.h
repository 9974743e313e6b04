// Indices of the messages in the table of the reporter (core/errors.cpp),
// one name per entry, after what the message says.
#ifndef PELLISTRAD_CORE_MESSAGES_H
#define PELLISTRAD_CORE_MESSAGES_H

constexpr int kMsgNotEnoughMemory = 0;               // not enough memory
constexpr int kMsgOutOfBounds = 1;                   // array out of bounds
constexpr int kMsgIllDefinedStructure = 2;           // ill-defined genetic structure
constexpr int kMsgTooManyToPermute = 3;              // too many elements to permute distance matrix
constexpr int kMsgMissingVarAFile = 4;               // missing file (Var A null distribution)
constexpr int kMsgMissingVarBFile = 5;               // missing file (Var B null distribution)
constexpr int kMsgMissingVarCFile = 6;               // missing file (Var C null distribution)
constexpr int kMsgMissingVarDFile = 7;               // missing file (Var D null distribution)
constexpr int kMsgMissingBNumMatFile = 8;            // missing file (BNumMat)
constexpr int kMsgInvalidStream = 9;                 // invalid stream
constexpr int kMsgInvalidBNumMatFile = 10;           // invalid BNumMat file
constexpr int kMsgMissingHaplotypeLabels = 11;       // missing haplotype label(s)
constexpr int kMsgErrorReadingHaplotypeLabels = 12;  // error while reading haplotype labels
constexpr int kMsgErrorReadingDistanceMatrix = 13;   // error while reading distance matrix
constexpr int kMsgNoMatrixSize = 14;                 // no value assigned to "MatrixSize"
constexpr int kMsgBadMatrixSize = 15;                // invalid value assigned to "MatrixSize"
constexpr int kMsgBadLabelPosition = 16;             // invalid value assigned to "LabelPosition"
constexpr int kMsgReadingExternalMatrix = 17;        // reading distance matrix in external file
constexpr int kMsgErrorReadingExternalMatrix =
    18;  // error while reading distance matrix in external file
constexpr int kMsgUnexpectedAfterMatrixData = 19;  // unexpected keyword after "MatrixData"
constexpr int kMsgMissingExternalMatrixName = 20;  // missing file name for external distance matrix
constexpr int kMsgErrorReadingMatrixData = 21;     // error while reading distance matrix data
constexpr int kMsgMatrixDataNotFound = 22;         // "MatrixData" section not found
constexpr int kMsgUnexpectedDistanceMatrixKeyword =
    23;  // unexpected keyword in [DistanceMatrix] section
constexpr int kMsgErrorReadingDistanceMatrix2 = 24;  // error while reading distance matrix
constexpr int kMsgInvalidRFLPData = 25;              // invalid RFLP data
constexpr int kMsgInvalidDNAData = 26;               // invalid DNA data
constexpr int kMsgInvalidMICROSATData = 27;          // invalid MICROSAT data
constexpr int kMsgMatrixHaplotypeNotInSamples =
    28;  // haplotype defined in distance matrix is not found in samples
constexpr int kMsgNoDistanceMatrixLabels = 29;     // warning, no labels defined for distance matrix
constexpr int kMsgBadDistanceMatrixSize = 30;      // invalid distance matrix size
constexpr int kMsgHaplotypeAlreadyDefined = 31;    // haplotype already defined
constexpr int kMsgMissingHaplotypeData = 32;       // missing haplotype data
constexpr int kMsgUnableToReadHaplotypeData = 33;  // unable to read haplotype data
constexpr int kMsgBadHaplListName = 34;            // bad value assigned to "HaplListName"
constexpr int kMsgReadingExternalHaplotypeList = 35;  // reading haplotype list in external file
constexpr int kMsgCannotOpenExternalHaplotypes = 36;  // unable to open external haplotype file
constexpr int kMsgErrorReadingExternalHaplotypes =
    37;                                            // error while reading external haplotype file
constexpr int kMsgBadHaplListKeyword = 38;         // invalid keyword assigned to "HaplList"
constexpr int kMsgMissingHaplListBraces = 39;      // missing braces after HaplList
constexpr int kMsgErrorReadingHaplotypeList = 40;  // error while reading haplotype list
constexpr int kMsgBadHaplotypeDefinitionKeyword =
    41;                                       // invalid keyword in section [HaplotypeDefinition]
constexpr int kMsgCannotOpenMatrixFile = 42;  // unable to open matrix file
constexpr int kMsgErrorReadingMatrix = 43;    // error while reading matrix
constexpr int kMsgMatrixSizesDiffer = 44;  // attempt to operate on two matrices of different size
constexpr int kMsgCannotOpenExternalStructure = 45;  // unable to open external structure file
constexpr int kMsgInvalidStructureName = 46;         // invalid value assigned to "StructureName"
constexpr int kMsgInvalidNbGroups = 47;              // invalid value assigned to "NbGroups"
constexpr int kMsgInvalidDistMatLabel = 48;          // invalid value assigned to "DistMatLabel"
constexpr int kMsgUnknownGroupCount = 49;            // unknown number of groups
constexpr int kMsgMissingOpeningBrace = 50;          // missing opening brace for group definition
constexpr int kMsgUnknownSampleName = 51;            // unknown sample name
constexpr int kMsgMissingGroupClosingBrace = 52;     // missing closing brace for group definition
constexpr int kMsgTooManyGroups = 53;                // too many groups defined in [Structure]
constexpr int kMsgBadStructureKeyword = 54;          // invalid keyword in section [Structure]
constexpr int kMsgInvalidKeywordValue = 55;          // invalid value assigned to keyword
constexpr int kMsgInvalidStructureName2 = 56;        // invalid value assigned to "StructureName"
constexpr int kMsgInvalidDistMatLabel2 = 57;         // invalid value assigned to "DistMatLabel"
constexpr int kMsgCannotBuildHaplotypeTable = 58;    // unable to build haplotype table
constexpr int kMsgInvalidDataOrOutput = 59;          // invalid data or output
constexpr int kMsgInvalidTableIndex = 60;            // invalid index in contingency table
constexpr int kMsgSectionMustStartWithName = 61;   // section [Samples] must begin with "SampleName"
constexpr int kMsgInvalidSampleName = 62;          // invalid value assigned to "SampleName"
constexpr int kMsgUnableToReadSampleData = 63;     // unable to read sample data
constexpr int kMsgMissingSampleClosingBrace = 64;  // missing closing brace in sample definition
constexpr int kMsgDuplicateSampleName =
    65;                                    // two samples have the same name: renaming second sample
constexpr int kMsgInvalidSampleSize = 66;  // invalid value assigned to "SampleSize"
constexpr int kMsgBadSamplesKeyword = 67;  // invalid keyword in section [Samples]
constexpr int kMsgNoData = 68;             // a population has no defined data
constexpr int kMsgPhenotypeLociDiffer = 69;  // phenotypes have different number of loci
constexpr int kMsgHaplotypeLociDiffer = 70;  // haplotypes have different number of loci
constexpr int kMsgSampleLociDiffer = 71;     // samples do not have the same number of loci
constexpr int kMsgNoDegreesOfFreedom = 72;   // no degrees of freedom left
constexpr int kMsgMissingGenotypicData =
    73;  // missing value for "GenotypicData": setting to default
constexpr int kMsgBadGenotypicData =
    74;  // invalid value assigned to "GenotypicData: setting to default"
constexpr int kMsgBadDataType = 75;  // invalid value assigned to "DataType": setting to default
constexpr int kMsgMissingLociLabels = 76;    // missing loci labels
constexpr int kMsgMissingUsedHaplList = 77;  // missing value for "UsedHaplList": setting to default
constexpr int kMsgMissingMissingData = 78;   // missing value for "MissingData": setting to default
constexpr int kMsgMissingLocusListing = 79;  // missing value for "LocusListing": setting to default
constexpr int kMsgBadLocusListing = 80;      // invalid value for "LocusListing": setting to default
constexpr int kMsgBadNbLoci = 81;            // invalid value for "NbLoci": setting to default
constexpr int kMsgBadLocusSeparator = 82;  // invalid value for "LocusSeparator": setting to default
constexpr int kMsgMissingIndividualLevel = 83;  // missing value for "IndividualLevel"
constexpr int kMsgBadIndividualLevel =
    84;  // invalid value for "IndividualLevel": setting to default
constexpr int kMsgMissingInterleave = 85;    // missing value for "Interleave": setting to default
constexpr int kMsgBadInterleave = 86;        // invalid value for "Interleave": setting to default
constexpr int kMsgBadFrequency = 87;         // invalid value for "Frequency": setting to default
constexpr int kMsgMissingGameticPhase = 88;  // missing value for "GameticPhase": setting to default
constexpr int kMsgBadGameticPhase = 89;      // invalid value for "GameticPhase": setting to default
constexpr int kMsgBadRecessiveAllele =
    90;  // invalid recessive allele, switching off recessive data
constexpr int kMsgBadFrequencyThreshold =
    91;                             // invalid frequency threshold value, restoring default (1e-5)
constexpr int kMsgBadEpsilon = 92;  // invalid epsilon value, restoring default (1e-7)
constexpr int kMsgCannotReadTitle = 93;          // unable to read project "Title"
constexpr int kMsgMissingNbSamples = 94;         // missing value for "NbSamples"
constexpr int kMsgBadNbSamples = 95;             // invalid value for "NbSamples"
constexpr int kMsgMissingNbGroups = 96;          // missing value for "NbGroups"
constexpr int kMsgBadProfileNbGroups = 97;       // invalid value for "NbGroups"
constexpr int kMsgBadProfileKeyword = 98;        // invalid keyword in section [Profile]
constexpr int kMsgCannotOpenIniFile = 99;        // unable to open Morvelon ini file
constexpr int kMsgInvalidInputCharacter = 100;   // invalid character in input file
constexpr int kMsgCannotReadCharacter = 101;     // unable to read a character in input file
constexpr int kMsgSectionNotInProfile = 102;     // unable to find section in profile
constexpr int kMsgCannotOpenInput = 103;         // unable to open Morvelon input file
constexpr int kMsgCannotReadSubsectionId = 104;  // unable to read subsection id
constexpr int kMsgNumericalError = 105;          // numerical error
constexpr int kMsgFrequenciesNotAbsolute =
    106;                                      // haplotype frequencies are not absolute frequencies
constexpr int kMsgAlleleIndexTooLarge = 107;  // allele index exceeds vector size
constexpr int kMsgEmptyHaplotypeList = 108;   // haplotype list is empty
constexpr int kMsgZeroHaplotypes = 109;       // number of haplotype is zero
constexpr int kMsgHaplotypeSumNotDeclared =
    110;  // sum of haplotype frequencies do not Add up to specified number
constexpr int kMsgHaplotypeCountChanged =
    111;  // number of haplotypes does not correspond to initial value
constexpr int kMsgBadPhenotypeCharacter = 112;  // invalid character while reading phenotype
constexpr int kMsgInvalidDataType = 113;        // invalid data type
constexpr int kMsgTooManyHetLoci = 114;         // too many heterozygous loci
constexpr int kMsgNonSelectedAlleles = 115;     // attempt to do computation on non-selected alleles
constexpr int kMsgAlleleNotFoundSpecified = 116;      // unable to find specified allele
constexpr int kMsgZeroPhenotypeProbability = 117;     // a phenotype has zero probability
constexpr int kMsgInvalidLocusCount = 118;            // invalid number of selected loci
constexpr int kMsgAllelesChangedByPermutation = 119;  // number of alleles changed after permutation
constexpr int kMsgPhenotypesChangedByExpansion =
    120;                                     // number of phenotypes changed after DB expansion
constexpr int kMsgMicrosatNotInteger = 121;  // microsatellite allele not coded as an integer value
constexpr int kMsgNoDistanceMatrix = 122;    // distance matrix does not exist
constexpr int kMsgNoSamples = 123;           // no samples have been defined
constexpr int kMsgNoGroups = 124;            // no group(s) have been defined
constexpr int kMsgOnePopulationPerGroup = 125;  // invalid structure: only one population per group
constexpr int kMsgCannotOpenProject = 126;      // unable to open project file
constexpr int kMsgCannotReadProfile = 127;      // unable to read Profile Settings
constexpr int kMsgNoSubsections = 128;          // no subsections found
constexpr int kMsgMatrixIgnored = 129;          // distance matrix in project file is ignored
constexpr int kMsgHaplotypeListEmpty = 130;     // specified haplotype list was found empty
constexpr int kMsgTooManySubsections = 131;     // too many sub-sections found (max=4)
constexpr int kMsgCannotWriteMatrixFile = 132;  // unable to write distance matrix output file
constexpr int kMsgCannotWriteBackup = 133;      // unable to write project back-up file
constexpr int kMsgInvalidDataAfterCheck = 134;  // project contains invalid data after check
constexpr int kMsgListAndMatrixDisagree = 135;  // haplotype list incompatible with distance matrix
constexpr int kMsgMatrixNotComputed = 136;      // distance matrix could not be computed
constexpr int kMsgNoHaplotypeMatrixOnGenotypes =
    137;  // haplotype distance matrix cannot be computed on genotypic data
constexpr int kMsgPhaseAndRecessive =
    138;  // incompatibility between known gametic phase and recessive data
constexpr int kMsgRflpLengthsDiffer = 139;  // RFLP haplotypes have different length
constexpr int kMsgSampleSizeZero = 140;     // sample size is zero
constexpr int kMsgHaplotypeSumMismatch =
    141;  // sum of haplotype frequencies do not match specified sample size : adjusting sample size
constexpr int kMsgUnableToReadHaplotypeId = 142;     // unable to read haplotype id
constexpr int kMsgHaplotypeNotInserted = 143;        // haplotype cannot be inserted into database
constexpr int kMsgUnableToReadHaplotypeFreq = 144;   // unable to read haplotype frequency
constexpr int kMsgMissingHaplotypeDefinition = 145;  // missing haplotype definition
constexpr int kMsgDataAlreadyDefined = 146;          // data already defined
constexpr int kMsgBadHaplotypicData = 147;           // error while reading haplotypic data
constexpr int kMsgGenotypeSumMismatch =
    148;  // sum of genotype frequencies do not match specified sample size : adjusting sample size
constexpr int kMsgUnableToReadGenotypeFreq = 149;  // unable to read genotype frequency
constexpr int kMsgUnableToReadGenotypeData = 150;  // unable to read genotype data
constexpr int kMsgErrorReadingGenotypes = 151;     // error while reading genotypic data
constexpr int kMsgPhenotypeDbEmpty = 152;          // phenotype data base is empty
constexpr int kMsgRecessiveNotFirst =
    153;                                 // recessive allele inserted at unspecified position in DB
constexpr int kMsgInvalidBatches = 154;  // invalid number of batches
constexpr int kMsgUnableToBuildTable = 155;           // unable to build contingency table
constexpr int kMsgHaplotypeDbNotEmpty = 156;          // haplotype DB is not empty: flushing DB
constexpr int kMsgSuspiciousTransfer = 157;           // suspicious haplotype DB transfer
constexpr int kMsgZeroAlleleFrequency = 158;          // sum of allele frequencies is zero
constexpr int kMsgMissingHaplotypeDefinition2 = 159;  // missing haplotype definition
constexpr int kMsgAlleleNotFound = 160;               // allele not found in DB
constexpr int kMsgDnaLengthsDiffer = 161;             // DNA sequences have different lengths
constexpr int kMsgTooDivergentJukesCantor =
    162;  // sequences too divergent for Jukes and Cantor correction
constexpr int kMsgTooDivergentKimura2P = 163;  // sequences too divergent for Kimura-2P correction
constexpr int kMsgNoNucleotideForTajimaNei =
    164;  // a nucleotide is not found, impossible to apply Tajima-Nei correction
constexpr int kMsgTooDivergentTajimaNei = 165;  // sequences too divergent for Tajima-Nei correction
constexpr int kMsgNoMismatchVector = 166;       // mismatch vector not available
constexpr int kMsgSingleLocusLD =
    167;  // linkage disequilibrium cannot be computed on a single locus
constexpr int kMsgBadPairwiseLdCount =
    168;  // invalid number of pairwise linkage disequilibrium values
constexpr int kMsgHaplotypeSumNotSampleSize =
    169;  // sum of haplotype frequencies do not match specified sample size
constexpr int kMsgFrequencySumZero = 170;  // sum of haplotype frequencies is zero
constexpr int kMsgUnbalancedForTamura =
    171;  // nucleotide composition too unbalanced for Tamura correction
constexpr int kMsgNoSamplesForStructure =
    172;  // unable to read "Structure" section, no samples are defined
constexpr int kMsgNoMatrixLabelForHaplotype =
    173;  // unable to associate Haplotype with a valid matrix LABEL
constexpr int kMsgRelativeSumNotOne = 174;  // Sum of elements should be equal to 1
constexpr int kMsgLogOfZero = 175;          // attempting to compute log(0)
constexpr int kMsgUnbalancedForTamuraNei =
    176;  // nucleotide composition too unbalanced for Tamura-Nei correction
constexpr int kMsgHitsBadSize = 177;            // hits vector has a bad size
constexpr int kMsgNegativeSForFs = 178;         // negative S value, Fs cannot be computed
constexpr int kMsgTooManyAllelesOrGenes = 179;  // too many alleles, or too large sample
constexpr int kMsgNegativeSqrt = 180;           // attempt to compute negative sqrt
constexpr int kMsgSeedTooLarge =
    181;  // given seed is too large, initializing ran3 with random seed
constexpr int kMsgSingularJacobian = 182;  // singular Jacobian
constexpr int kMsgSingularBroydn = 183;    // r singular in broydn
constexpr int kMsgNoConvergence = 184;     // equation solving did not converge, too many iterations
constexpr int kMsgRoundoffInLnsrch = 185;  // Roundoff problem in lnsrch.
constexpr int kMsgMantelMatrixCount = 186;  // Unable to read specified number of Mantel Matrices
constexpr int kMsgNoDiversityForFs =
    187;  // No molecular diversity within a sample while performing Fu's test
constexpr int kMsgMissingEqualsSign =
    188;                                  // missing '=' sign in keyword definition in project file
constexpr int kMsgMissingKeyword = 189;   // missing keyword in project file
constexpr int kMsgBadKeywordValue = 190;  // bad value assigned to keyword in project file
constexpr int kMsgReadingExternalSamples = 191;     // reading sample data in external file
constexpr int kMsgCannotOpenExternalSamples = 192;  // unable to open external sample data file
constexpr int kMsgErrorReadingExternalSamples =
    193;                                         // error while reading external sample data file
constexpr int kMsgMissingSampleDataBrace = 194;  // missing closing brace in Sampledata definition
constexpr int kMsgExternalStructureUnsupported =
    195;  // External definition of the "Genetic Structure" is not supported anymore in ver 3
constexpr int kMsgNoSamplesForMantel =
    196;  // unable to read "Mantel" section, no samples are defined
constexpr int kMsgCannotReadMantelValue = 197;     // unable to read value in "Mantel" section
constexpr int kMsgNoMatrixNumber = 198;            // no value assigned to "MatrixNumber"
constexpr int kMsgBadMatrixNumber = 199;           // invalid value assigned to "MatrixNumber"
constexpr int kMsgCannotReadExternalMatrix = 200;  // unable to read external distance matrix file
constexpr int kMsgBadYMatrixLabels = 201;  // problem in reading labels in UsedYmatrixLabels section
constexpr int kMsgCannotComputeStructure =
    202;  // unable to compute Genetic Structure with current settings
constexpr int kMsgMissingKeywords = 203;  // missing required keywords definition in project file
constexpr int kMsgNoSpanningTreeConnection =
    204;                                    // unable to make connections in minimum spanning tree
constexpr int kMsgEmptyGroup = 205;         // group does not contain any population sample
constexpr int kMsgSampleTwice = 206;        // sample included twice in a group
constexpr int kMsgSampleNameMissing = 207;  // "SampleName" keyword not found
constexpr int kMsgNoDataAtLocus = 208;  // A population does not contain any data for a given locus
constexpr int kMsgStringTooLong = 209;  // Attempting to read a too long string
constexpr int kMsgTooManyMutations = 210;  // Too many mutations during simulations
constexpr int kMsgNoPopSpecificFst = 211;  // population specific FST not computed: it needs one
                                           // group of two or more samples and no individual level
constexpr int kMsgUnknownSettingsKeyword = 212;  // unknown keyword in settings file
constexpr int kMsgUnfinishedLine = 213;          // an output file ended in an unfinished line
constexpr int kMsgSettingsKeyRepeated = 214;     // keyword given twice in settings file
constexpr int kMsgSettingsLineNotRead = 215;     // line of settings file not read
constexpr int kMsgNoDifferenceCounts = 216;      // no difference between DNA sequences counts
// unable to read external haplotype list file
constexpr int kMsgCannotReadExternalHaplotypes = 217;
// line of project file longer than 1001099 characters
constexpr int kMsgProjectLineTooLong = 218;
constexpr int kMsgUtf16File = 219;  // file is UTF-16 text, which is not read
// "HaplList" declared before the [[HaplotypeDefinition]] section
constexpr int kMsgHaplListBeforeDefinition = 220;
// [[DistanceMatrix]] declared before the [Data] section
constexpr int kMsgDistanceMatrixBeforeData = 221;
// distance matrix not used: a label given twice
constexpr int kMsgMatrixLabelTwice = 222;
// distance matrix not used: a negative distance
constexpr int kMsgMatrixNegativeDistance = 223;
// distance matrix not used: a diagonal that is not 0
constexpr int kMsgMatrixDiagonalNotZero = 224;
// a sample named without its "SampleData" block
constexpr int kMsgSampleWithoutData = 225;
// distance matrix not used: a square matrix that is not symmetric
constexpr int kMsgMatrixNotSymmetric = 226;
// an individual of a genotypic sample has no second line
constexpr int kMsgNoSecondGamete = 227;
// MICROSAT data need a locus separator
constexpr int kMsgMicrosatWithoutSeparator = 228;
// a sample holds more gene copies than the coalescent simulations hold
// (536870911)
constexpr int kMsgTooManyCopiesToSimulate = 229;
// coalescent simulations of a sample could not be made
constexpr int kMsgSimulationsNotMade = 230;
// a key of the [[Mantel]] section found outside it
constexpr int kMsgMantelKeyOutsideSection = 231;
// a sample holds more gene copies than a run holds (536870911)
constexpr int kMsgTooManyCopies = 232;
// relative frequencies times the sample size that are not whole counts
constexpr int kMsgRelativeCountsRounded = 233;
// key left out of settings file: read as 0, not its usual value
constexpr int kMsgSettingsKeyMissing = 234;
constexpr int kMsgBadMantelKeyword = 235;  // invalid keyword in section [Mantel]
// keyword given twice in a section of the project file, with two values
constexpr int kMsgProjectKeyTwice = 236;
// a key line that holds more than the value of its key
constexpr int kMsgTextAfterValue = 237;
// a section that the project file holds once, given again
constexpr int kMsgSectionTwice = 238;
// a label given twice in YMatrixLabels or UsedYMatrixLabels
constexpr int kMsgMantelLabelTwice = 239;
// the file name after EXTERN not in quotes (or its quote not closed, or empty)
constexpr int kMsgExternNameNotQuoted = 240;
// a line that closes a block and holds more than its brace
constexpr int kMsgTextAfterBrace = 241;
// text in a list of names (Group, YMatrixLabels, UsedYMatrixLabels) that is
// no name in quotes, or a name whose quote is not closed
constexpr int kMsgTextBetweenNames = 242;
// a sample name given again for which no free name is left to rename it
constexpr int kMsgSampleNotRenamed = 243;
// a line other than blank or comment after the block of an external file
constexpr int kMsgTextAfterExternalBlock = 244;
// a haplotype list whose closing brace is missing
constexpr int kMsgHaplListWithoutClosingBrace = 245;
// a line of FREQUENCY data holding more than its identifier and frequency
constexpr int kMsgFrequencyLineWords = 246;

#endif
